// SPDX-License-Identifier: GPL-2.0-or-later
// The video's pictures from the screen: every layout and scale against the colours the screen
// pixels should show, and a picture drawn again over the frame before as one drawn afresh.
#include "frontends/record/video_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vesmar::record {
namespace {

// A picture's planes in memory, with line sizes wider than the rows (as FFmpeg pads them).
struct Planes {
  std::vector<uint8_t> bytes[3];
  PicturePlanes planes;

  Planes(PictureLayout layout, int scale) {
    const int width = kScreenWidth * scale, height = kScreenHeight * scale;
    const auto make = [&](int p, int rowBytes, int rows) {
      planes.linesize[p] = rowBytes + 32;
      bytes[p].assign(static_cast<size_t>(planes.linesize[p]) * rows, 0xEE);
      planes.data[p] = bytes[p].data();
    };
    switch (layout) {
      case PictureLayout::Yuv420:
        make(0, width, height);
        make(1, width / 2, height / 2);
        make(2, width / 2, height / 2);
        break;
      case PictureLayout::Rgb32:
        make(0, 4 * width, height);
        break;
      case PictureLayout::Pal8:
        make(0, width, height);
        make(1, 4 * 256, 1);
        break;
    }
  }
  uint8_t at(int p, int x, int y) const { return bytes[p][static_cast<size_t>(y) * planes.linesize[p] + x]; }
  uint32_t word(int p, int x, int y) const {
    uint32_t w = 0;
    std::memcpy(&w, &bytes[p][static_cast<size_t>(y) * planes.linesize[p] + 4 * x], 4);
    return w;
  }
};

std::vector<uint8_t> randomScreen(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() & 15);
  return pixels;
}

constexpr Palette kPalette = {0, 9, 18, 27, 36, 45, 54, 63, 7, 14, 21, 28, 35, 42, 49, 56};

struct Case {
  PictureLayout layout;
  int scale;
};
const Case kCases[] = {{PictureLayout::Yuv420, 1}, {PictureLayout::Yuv420, 2}, {PictureLayout::Yuv420, 4},
                       {PictureLayout::Rgb32, 1},  {PictureLayout::Rgb32, 2},  {PictureLayout::Pal8, 1},
                       {PictureLayout::Pal8, 2}};

TEST(VideoPicture, StudioRangeColours) {
  EXPECT_EQ(int{yccOf(0).y}, 16);
  EXPECT_EQ(int{yccOf(0).cb}, 128);
  EXPECT_EQ(int{yccOf(0).cr}, 128);
  EXPECT_EQ(int{yccOf(63).y}, 235);
  EXPECT_EQ(int{yccOf(63).cb}, 128);
  EXPECT_EQ(int{yccOf(63).cr}, 128);
  EXPECT_EQ(int{yccOf(4).cr}, 203);  // EGA red 0xAA0000: Cr 128 + 112 * 2/3, rounded
}

TEST(VideoPicture, EveryPixelShowsItsColour) {
  const std::vector<uint8_t> screen = randomScreen(1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(c.layout) << " scale " << c.scale);
    Planes out(c.layout, c.scale);
    fillPicture(screen.data(), kPalette, c.layout, c.scale, out.planes);
    const int s = c.scale;
    int wrong = 0;
    for (int y = 0; y < kScreenHeight * s; ++y) {
      for (int x = 0; x < kScreenWidth * s; ++x) {
        const int colour = kPalette[screen[static_cast<size_t>(y / s) * kScreenWidth + x / s]];
        switch (c.layout) {
          case PictureLayout::Yuv420:
            wrong += out.at(0, x, y) != yccOf(colour).y;
            if (s >= 2 && x % 2 == 0 && y % 2 == 0) {
              // From scale 2 on each chroma sample lies within one screen pixel.
              wrong += out.at(1, x / 2, y / 2) != yccOf(colour).cb;
              wrong += out.at(2, x / 2, y / 2) != yccOf(colour).cr;
            }
            break;
          case PictureLayout::Rgb32:
            wrong += out.word(0, x, y) != egaRgb(colour);
            break;
          case PictureLayout::Pal8:
            wrong += out.at(0, x, y) != screen[static_cast<size_t>(y / s) * kScreenWidth + x / s];
            break;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    if (c.layout == PictureLayout::Yuv420 && s == 1) {
      // A chroma sample: the rounded average of the 2 x 2 screen pixels it covers.
      for (const auto& [cx, cy] : {std::pair{0, 0}, std::pair{17, 40}, std::pair{319, 174}}) {
        int sum = 2;
        for (int k = 0; k < 4; ++k) {
          sum += yccOf(kPalette[screen[static_cast<size_t>(2 * cy + k / 2) * kScreenWidth + 2 * cx + k % 2]]).cb;
        }
        EXPECT_EQ(out.at(1, cx, cy), sum / 4) << cx << "," << cy;
      }
    }
    if (c.layout == PictureLayout::Pal8) {
      for (int a = 0; a < 256; ++a) {
        EXPECT_EQ(out.word(1, a, 0), 0xFF000000u | (a < 16 ? egaRgb(kPalette[a]) : 0u)) << a;
      }
    }
  }
}

TEST(VideoPicture, DrawnOverTheFrameBeforeAsAfresh) {
  const std::vector<uint8_t> before = randomScreen(2);
  // The next frame: a few rows changed, among them the first, the last and both of one pair.
  std::vector<uint8_t> next = before;
  for (const int row : {0, 1, 100, 101, 200, 255, kScreenHeight - 1}) {
    for (int x = 0; x < kScreenWidth; x += 7) next[static_cast<size_t>(row) * kScreenWidth + x] ^= 5;
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(c.layout) << " scale " << c.scale);
    Planes again(c.layout, c.scale), fresh(c.layout, c.scale);
    fillPicture(before.data(), kPalette, c.layout, c.scale, again.planes);
    fillPicture(next.data(), kPalette, c.layout, c.scale, again.planes, before.data());
    fillPicture(next.data(), kPalette, c.layout, c.scale, fresh.planes);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(again.bytes[p], fresh.bytes[p]) << "plane " << p;
  }
}

}  // namespace
}  // namespace vesmar::record
