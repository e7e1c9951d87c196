// SPDX-License-Identifier: GPL-2.0-or-later
// The logo maker's core: colours to attributes, pictures to runs, runs to exactly 1427 records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "logo/logo.h"
#include "services/screen.h"
#include "tools/logo/maker.h"
#include "tools/logo/render.h"

namespace vesmar::logo {
namespace {

using Canvas = std::map<std::pair<int, int>, int>;

// What the spans draw, later ones over earlier ones, black included.
Canvas drawn(const std::vector<LogoSpan>& spans) {
  Canvas c;
  for (const LogoSpan& s : spans)
    for (int x = std::min(s.x1, s.x2); x <= std::max(s.x1, s.x2); ++x) c[{x, s.y}] = s.colour;
  return c;
}

AttributePicture pictureOf(const std::vector<std::vector<uint8_t>>& rows) {
  AttributePicture p{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
  for (const auto& r : rows) p.pixels.insert(p.pixels.end(), r.begin(), r.end());
  return p;
}

size_t runCount(const AttributePicture& p) { return runsOf(p, 0, 0).size(); }

TEST(NearestAttribute, DisplayColoursMapToTheirOwnAttributeAndNeighboursNearby) {
  for (int a = 0; a < 16; ++a) EXPECT_EQ(nearestAttribute(egaRgb(kDefaultPalette[static_cast<size_t>(a)])), a) << a;
  struct Case {
    uint32_t rgb;
    int attribute;
  };
  for (const Case c : {Case{0x101010, 0}, Case{0xF05A50, 12}, Case{0xA05A0A, 6}, Case{0xFFFFFF, 15}, Case{0x2A2A2A, 0},
                       Case{0x2B2B2B, 8}}) {
    EXPECT_EQ(nearestAttribute(c.rgb), c.attribute) << std::hex << c.rgb;
  }
}

TEST(Attributes, HalfTransparentPixelsAreBlack) {
  const RgbaPicture rgba{3, 1, {0xFFFFFFFF, 0xFFFFFF80, 0xFFFFFF7F}};
  EXPECT_EQ(toAttributes(rgba).pixels, (std::vector<uint8_t>{15, 15, 0}));
}

TEST(Runs, EveryRunOfAColourButBlackInRowOrderAtItsPlace) {
  const AttributePicture p = pictureOf({{0, 4, 4, 0, 4, 9, 9}, {7, 0, 0, 0, 0, 0, 7}});
  EXPECT_EQ(runsOf(p, 0, 0),
            (std::vector<LogoSpan>{{4, 1, 2, 0}, {4, 4, 4, 0}, {9, 5, 6, 0}, {7, 0, 0, 1}, {7, 6, 6, 1}}));
  EXPECT_EQ(runsOf(p, -3, 20).front(), (LogoSpan{4, -2, -1, 20}));
}

TEST(Padding, FillsExactlyAndDrawsTheSamePixels) {
  const LogoSpan blank{0, 320, 320, 25};
  struct Case {
    const char* what;
    std::vector<LogoSpan> runs;
  };
  const Case cases[] = {
      {"one long run", {{5, 0, 639, 3}}},
      {"long and short runs", {{5, 0, 9, 3}, {6, 10, 10, 3}, {7, 100, 600, 4}, {8, 639, 0, 5}}},
      {"single pixels only: repeated", {{1, 3, 3, 0}, {2, 5, 5, 0}}},
      {"already full", std::vector<LogoSpan>(kLogoSpanCount, LogoSpan{3, 1, 4, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto padded = padTo(c.runs, kLogoSpanCount, blank);
    EXPECT_EQ(padded.size(), static_cast<size_t>(kLogoSpanCount));
    EXPECT_EQ(drawn(padded), drawn(c.runs));
  }
  // Cuts go to the longest runs, into pieces of nearly one length.
  const auto pieces = padTo({{5, 0, 9, 3}, {7, 100, 1099, 4}}, 11, blank);
  EXPECT_EQ(pieces.front(), (LogoSpan{5, 0, 9, 3}));
  for (size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].x2 - pieces[i].x1 + 1, 100) << i;
  // No runs at all: the stand-in black pixel.
  EXPECT_EQ(padTo({}, 3, blank), std::vector<LogoSpan>(3, blank));
}

TEST(Simplify, ReachesTheLimitRepaintingFewPixelsAndCountsThem) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> rows;
    size_t limit;
    size_t changed;  // the cheapest way there
  };
  const Case cases[] = {
      {"a speck in a long run takes the run's colour", {{4, 4, 4, 4, 9, 4, 4, 4, 4, 4}}, 1, 1},
      {"a one-pixel gap is filled", {{4, 4, 4, 0, 4, 4, 4}}, 1, 1},
      {"a lone short run goes black", {{0, 0, 3, 0, 0, 0, 5, 5, 5, 5}}, 1, 1},
      {"already within the limit", {{1, 2, 3}}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AttributePicture p = pictureOf(c.rows);
    const AttributePicture before = p;
    EXPECT_EQ(simplify(p, c.limit), c.changed);
    EXPECT_LE(runCount(p), c.limit);
    size_t differ = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) differ += p.pixels[i] != before.pixels[i] ? 1 : 0;
    EXPECT_EQ(differ, c.changed);
  }
  // A picture of noise comes down to the limit.
  AttributePicture noise{640, 50, {}};
  for (int i = 0; i < 640 * 50; ++i) noise.pixels.push_back(static_cast<uint8_t>((i * 7 + i / 640) % 16));
  const size_t changed = simplify(noise, kLogoSpanCount);
  EXPECT_LE(runCount(noise), static_cast<size_t>(kLogoSpanCount));
  EXPECT_GT(changed, 0U);
}

// The icon is a square as the screen looks on a 4:3 display: 48 columns take 35 rows. Here a
// white band over the square's top 21 rows and left 24 columns: the icon's left half, down to
// 21/35 of its height, opaque white; the rest transparent; the row across the band's edge in
// between, partly covered.
TEST(Icon, SquareAsShownAveragedWithBlackTransparent) {
  Rendered shown;
  shown.pixels.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  for (int y = 100; y < 121; ++y)
    for (int x = 200; x < 224; ++x) shown.pixels[static_cast<size_t>(y) * kScreenWidth + x] = 15;
  const RgbaPicture icon = iconOf(shown, 200, 100, 48, 14);
  ASSERT_EQ(icon.width, 14);
  ASSERT_EQ(icon.height, 14);
  const auto at = [&](int x, int y) { return icon.pixels[static_cast<size_t>(y) * 14 + x]; };
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 14; ++x) {
      const double covered = std::min(1.0, std::max(0.0, 21.0 / 35.0 * 14 - y));  // of this row, in the band
      if (x >= 7 || covered == 0.0) {
        EXPECT_EQ(at(x, y), 0U) << x << "," << y;
      } else if (covered == 1.0) {
        EXPECT_EQ(at(x, y), 0xFFFFFFFFU) << x << "," << y;
      } else {
        EXPECT_EQ(at(x, y) >> 8, 0xFFFFFFU) << x << "," << y;
        EXPECT_NEAR(static_cast<double>(at(x, y) & 0xFF), 255.0 * covered, 255.0 / 8) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vesmar::logo
