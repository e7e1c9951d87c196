// SPDX-License-Identifier: GPL-2.0-or-later
// The screensaver's picture logic: the 4:3 place in a window, the nearest-neighbour maps, which
// tiles changed, and the scaling of changed tiles (frontends/saver/picture.h). No X server.
#include "frontends/saver/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vesmar {
namespace {

TEST(SaverPicture, FitsTheLargest4To3PictureCentred) {
  // window | the picture in it
  struct Case {
    int width, height;
    PixelRect want;
  };
  const std::vector<Case> cases = {
      {320, 200, {26, 0, 267, 200}},       // the settings dialog's preview: bars left and right
      {600, 400, {33, 0, 533, 400}},       //
      {400, 300, {0, 0, 400, 300}},        // 4:3 exactly: no bars
      {1920, 1080, {240, 0, 1440, 1080}},  // full HD
      {960, 900, {0, 90, 960, 720}},       // taller than 4:3: bars above and below
      {3840, 2160, {480, 0, 2880, 2160}},  //
      {1, 1, {0, 0, 1, 1}},                // as small as a window is
      {0, -5, {0, 0, 1, 1}},               // sizes below 1 taken as 1
      {2, 100, {0, 49, 2, 2}},             // 2 x 1.5 rounds to even: 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitPicture(c.width, c.height), c.want) << c.width << "x" << c.height;
  }
}

TEST(SaverPicture, AxisMapsSampleEachPixelsMiddleAndInvertExactly) {
  for (const int screen : {kScreenWidth, kScreenHeight}) {
    for (int size = 1; size <= 4 * screen; size += (size < 40 ? 1 : 37)) {
      const AxisMap map = AxisMap::make(size, screen);
      ASSERT_EQ(map.source.size(), static_cast<size_t>(size));
      ASSERT_EQ(map.first.size(), static_cast<size_t>(screen) + 1);
      for (int d = 0; d < size; ++d) {
        // The screen pixel under the middle of picture pixel d: (d + 0.5) * screen / size.
        const int s = map.source[static_cast<size_t>(d)];
        ASSERT_LE(2 * static_cast<int64_t>(s) * size, (2 * static_cast<int64_t>(d) + 1) * screen) << size;
        ASSERT_GT(2 * static_cast<int64_t>(s + 1) * size, (2 * static_cast<int64_t>(d) + 1) * screen) << size;
      }
      // first[s]: the first picture pixel showing s or later, so [first[a], first[b]) is exactly
      // the picture pixels that show screen pixels [a, b).
      for (int s = 0; s <= screen; ++s) {
        int want = size;
        for (int d = size - 1; d >= 0; --d) {
          if (map.source[static_cast<size_t>(d)] >= s) want = d;
        }
        ASSERT_EQ(map.first[static_cast<size_t>(s)], want) << "size " << size << " screen pixel " << s;
      }
    }
  }
  // At twice the size every screen pixel is two picture pixels; at the same size one.
  const AxisMap twice = AxisMap::make(2 * kScreenWidth, kScreenWidth);
  for (int d = 0; d < 2 * kScreenWidth; ++d) EXPECT_EQ(twice.source[static_cast<size_t>(d)], d / 2);
  const AxisMap same = AxisMap::make(kScreenHeight, kScreenHeight);
  for (int d = 0; d < kScreenHeight; ++d) EXPECT_EQ(same.source[static_cast<size_t>(d)], d);
}

Frame blankFrame() {
  Frame frame;
  frame.pixels.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  frame.palette = kDefaultPalette;
  return frame;
}

void setPixel(Frame& frame, int x, int y, uint8_t attribute) {
  frame.pixels[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)] = attribute;
}

std::vector<TileRun> allTiles() {
  std::vector<TileRun> runs;
  for (int ty = 0; ty < kSaverTilesDown; ++ty) runs.push_back({0, kSaverTilesAcross, ty});
  return runs;
}

TEST(SaverPicture, ChangedTilesAreTheOnesWhosePixelsOrColoursChanged) {
  // What is shown: black, a dot of attribute 9 at (100, 60) (tile 3 of row 2) and one of 12 at
  // (639, 349) (the last tile).
  Frame shown = blankFrame();
  setPixel(shown, 100, 60, 9);
  setPixel(shown, 639, 349, 12);
  // name | what the next frame changes | the runs of tiles to send again
  struct Case {
    const char* name;
    void (*change)(Frame&);
    std::vector<TileRun> want;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Frame&) {}, {}},
      {"one pixel", [](Frame& f) { setPixel(f, 33, 26, 4); }, {{1, 2, 1}}},
      {"a tile's last pixel", [](Frame& f) { setPixel(f, 31, 24, 4); }, {{0, 1, 0}}},
      {"two tiles side by side: one run", [](Frame& f) { setPixel(f, 63, 0, 1), setPixel(f, 64, 0, 1); }, {{1, 3, 0}}},
      {"two tiles apart: two runs",
       [](Frame& f) { setPixel(f, 0, 0, 1), setPixel(f, 128, 0, 1); },
       {{0, 1, 0}, {4, 5, 0}}},
      {"the dot's colour flashes: only its tile", [](Frame& f) { f.palette[9] = 36; }, {{3, 4, 2}}},
      {"a colour nobody shows", [](Frame& f) { f.palette[5] = 36; }, {}},
      {"the palette's entry for 12 beyond its 6 bits: the same colour", [](Frame& f) { f.palette[12] |= 64; }, {}},
      {"the background flashes: every tile", [](Frame& f) { f.palette[0] = 4; }, allTiles()},
      {"a dot removed and its colour changed",
       [](Frame& f) { setPixel(f, 639, 349, 0), f.palette[12] = 1; },
       {{19, 20, 13}}},
  };
  for (const Case& c : cases) {
    ShownScreen screen;
    EXPECT_EQ(screen.changes(shown, shown.palette), allTiles()) << c.name << ": nothing shown yet";
    screen.shown(shown, shown.palette, allTiles());
    Frame next = shown;
    c.change(next);
    const std::vector<TileRun> runs = screen.changes(next, next.palette);
    EXPECT_EQ(runs, c.want) << c.name;
    // Once sent, nothing more differs; after an exposure everything is sent again.
    screen.shown(next, next.palette, runs);
    EXPECT_TRUE(screen.changes(next, next.palette).empty()) << c.name;
    screen.forget();
    EXPECT_EQ(screen.changes(next, next.palette), allTiles()) << c.name;
  }
}

TEST(SaverPicture, ColoursKnownPerTileFollowWhatWasSent) {
  // A dot drawn in one frame and recoloured in a later one: the tile knows it holds it.
  ShownScreen screen;
  Frame frame = blankFrame();
  screen.shown(frame, frame.palette, allTiles());
  setPixel(frame, 200, 300, 11);
  auto runs = screen.changes(frame, frame.palette);
  ASSERT_EQ(runs, (std::vector<TileRun>{{6, 7, 12}}));
  screen.shown(frame, frame.palette, runs);
  frame.palette[11] = 4;
  EXPECT_EQ(screen.changes(frame, frame.palette), (std::vector<TileRun>{{6, 7, 12}}));
  // Cleared again and sent: the tile no longer holds 11, its flash touches nothing.
  setPixel(frame, 200, 300, 0);
  screen.shown(frame, frame.palette, screen.changes(frame, frame.palette));
  frame.palette[11] = 20;
  EXPECT_TRUE(screen.changes(frame, frame.palette).empty());
}

TEST(SaverPicture, ScalingChangedTilesGivesTheWholePictureNearestNeighbour) {
  std::mt19937 random(17);
  Frame frame = blankFrame();
  for (uint8_t& p : frame.pixels) p = static_cast<uint8_t>(random() % 16);
  std::array<uint32_t, 16> colours{};
  for (size_t a = 0; a < colours.size(); ++a) colours[a] = 0x01000000U * static_cast<uint32_t>(a) + 0x123456U;
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{267, 200}, {1440, 1080}, {640, 350}, {7, 5}, {2880, 2160}, {640, 480}}) {
    const AxisMap xs = AxisMap::make(width, kScreenWidth), ys = AxisMap::make(height, kScreenHeight);
    const size_t stride = static_cast<size_t>(width) + 3;  // rows need not be packed
    std::vector<uint32_t> picture(stride * static_cast<size_t>(height), 0xDEADBEEFU);
    // Every tile on its own: together they make each picture pixel once.
    for (int ty = 0; ty < kSaverTilesDown; ++ty) {
      for (int tx = 0; tx < kSaverTilesAcross; ++tx) {
        const PixelRect rect = pictureRectOf({tx, tx + 1, ty}, xs, ys);
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
          for (int x = rect.x; x < rect.x + rect.w; ++x) {
            ASSERT_EQ(picture[static_cast<size_t>(y) * stride + static_cast<size_t>(x)], 0xDEADBEEFU)
                << width << "x" << height << ": pixel " << x << "," << y << " in two tiles";
          }
        }
        scaleInto(frame, colours, xs, ys, rect, picture.data(), stride);
      }
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t a = frame.pixels[static_cast<size_t>(ys.source[static_cast<size_t>(y)]) * kScreenWidth +
                                       static_cast<size_t>(xs.source[static_cast<size_t>(x)])];
        ASSERT_EQ(picture[static_cast<size_t>(y) * stride + static_cast<size_t>(x)], colours[a])
            << width << "x" << height << ": pixel " << x << "," << y;
      }
      // Nothing written beyond the picture's width.
      for (size_t x = static_cast<size_t>(width); x < stride; ++x) {
        ASSERT_EQ(picture[static_cast<size_t>(y) * stride + x], 0xDEADBEEFU);
      }
    }
  }
}

}  // namespace
}  // namespace vesmar
