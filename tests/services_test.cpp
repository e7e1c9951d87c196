// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "services/extended.h"
#include "services/screen.h"

namespace vesmar {
namespace {

// Checks the drawing surface from the arithmetic up: how logical coordinates become pixels, then
// what plotting, lines, circles, fills, text and palette changes leave behind. This helper
// stretches a 200 by 200 window, y pointing up, over the full 640 by 350 screen, while tests that
// set no window work in pixels counted from the viewport's corner. Drawing results are read back
// pixel by pixel or counted per attribute with countAttr, so stray pixels show up as well as
// absent ones. Expected values depend on ties rounding to even and on products keeping more than
// double precision.
Screen fieldScreen() {
  Screen s;
  s.setViewport(0, 0, 639, 349);
  s.setWindow(0, 0, 200, 200, YAxis::Up);
  return s;
}

TEST(WindowMapping, FieldCornersAndCentre) {
  const Screen s = fieldScreen();
  struct Case {
    Point p;
    // On paper 100 * 639 / 200 is 319.5, a tie that would go to the even 320. Expecting 319
    // demands that the tiny error in the stored factor survives the multiplication instead of
    // being rounded away.
    int64_t x, y;
  };
  // The centre is the case a double-precision product gets wrong: (320, 174).
  for (const Case& c : {Case{{0.0F, 0.0F}, 0, 349}, Case{{200.0F, 200.0F}, 639, 0}, Case{{100.0F, 100.0F}, 319, 175}}) {
    const PixelPoint q = s.map(c.p);
    EXPECT_EQ(q.x, c.x) << c.p.x << "," << c.p.y;
    EXPECT_EQ(q.y, c.y) << c.p.x << "," << c.p.y;
  }
}

TEST(WindowMapping, AgreesWithAn80BitProductEverywhere) {
  // The reference below is only valid with a 64-bit mantissa; a wider or narrower long double
  // would round some near-ties differently.
  if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "this compiler's long double is not 80-bit";
  std::mt19937 gen(12345);
  std::uniform_real_distribution<float> coord(-300.0F, 500.0F);
  std::uniform_real_distribution<float> origin(-50.0F, 50.0F);
  std::uniform_int_distribution<int> pixels(1, 639);
  for (int i = 0; i < 200000; ++i) {
    const float x = i % 3 == 0 ? std::nearbyint(coord(gen) * 8.0F) / 8.0F : coord(gen);  // many exact ties
    const float o = i % 2 == 0 ? 0.0F : origin(gen);
    const double f = static_cast<double>(pixels(gen)) / (i % 5 == 0 ? 200.0 : 50.0 + i % 7);
    // Both operands are widened before the subtraction, so no float or double rounding creeps in
    // ahead of the final rounding to an integer.
    const long double exact = (static_cast<long double>(x) - static_cast<long double>(o)) * static_cast<long double>(f);
    const auto expected = static_cast<int64_t>(std::nearbyintl(exact));
    ASSERT_EQ(mapProduct(x, o, f), expected) << x << " " << o << " " << f;
  }
}

TEST(WindowMapping, HugeAndOddValuesStayFinite) {
  // The difference, 6e38, is already beyond float's range and the product beyond double's, so the
  // result has to be clamped. NaN has no sign to follow and is expected at the positive limit.
  EXPECT_EQ(mapProduct(3.0e38F, -3.0e38F, 1e300), kCoordLimit);
  EXPECT_EQ(mapProduct(-INFINITY, 0.0F, 3.0), -kCoordLimit);
  EXPECT_EQ(mapProduct(NAN, 0.0F, 3.0), kCoordLimit);
  EXPECT_EQ(mapProduct(1e-30F, 0.0F, 3.0), 0);
  EXPECT_EQ(mapProduct(1.0F, 1e-30F, 2.0), 2);
  EXPECT_EQ(roundCoord(2.5), 2);
  EXPECT_EQ(roundCoord(-1e300), -kCoordLimit);
}

TEST(WindowMapping, ViewportChangeRemapsTheWindow) {
  Screen s;
  s.setWindow(0, 0, 639, 349, YAxis::Down);
  // The window was set first, so changing the viewport must rescale it: y 349 now lands 49 rows
  // below row 100, at 149. Results are screen pixels, not offsets within the viewport.
  s.setViewport(0, 100, 639, 149);
  EXPECT_EQ(s.map({639.0F, 349.0F}).y, 149);
  s.setViewport(0, 0, 639, 349);
  EXPECT_EQ(s.map({639.0F, 349.0F}).y, 349);
  EXPECT_EQ(s.map({10.0F, 20.0F}).x, 10);
}

TEST(WindowMapping, WithoutWindowRealsRoundToEven) {
  Screen s;
  s.setViewport(10, 20, 100, 100);
  // 2.5 rounds to 2 and 3.5 to 4, giving 10 + 2 and 20 + 4; rounding halves up would give 13 for
  // x.
  EXPECT_EQ(s.map({2.5F, 3.5F}).x, 12);
  EXPECT_EQ(s.map({2.5F, 3.5F}).y, 24);
}

int countAttr(const Screen& s, int attr) {
  int n = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) n += s.at(x, y) == attr ? 1 : 0;
  return n;
}

TEST(Drawing, ColourRules) {
  struct Case {
    int colour, attr;
  };
  // The expectations fit taking the low byte and then capping it at 15: 256 becomes 0, 263 becomes
  // 7, and -1 becomes 255 and so 15.
  for (const Case c :
       {Case{5, 5}, Case{15, 15}, Case{16, 15}, Case{255, 15}, Case{256, 0}, Case{-1, 15}, Case{263, 7}}) {
    Screen s;
    s.plot({int16_t{3}, int16_t{4}}, c.colour);
    EXPECT_EQ(s.at(3, 4), c.attr) << c.colour;
  }
}

TEST(Drawing, LinesAndBoxesAreClippedToTheViewport) {
  struct Case {
    Point a, b;
    Shape shape;
    int lit;
  };
  const Case cases[] = {
      {{0.0F, 0.0F}, {639.0F, 0.0F}, Shape::Line, 100 - 10 + 1},    // cut at both sides
      {{-5000.0F, 15.0F}, {5000.0F, 15.0F}, Shape::Line, 91},       // far ends
      {{-3.0e38F, 15.0F}, {3.0e38F, 15.0F}, Shape::Line, 91},       // huge ends, no overflow
      {{-20.0F, -20.0F}, {10.0F, 10.0F}, Shape::Fill, 11 * 11},     // box over the corner
      {{-20.0F, -20.0F}, {10.0F, 10.0F}, Shape::Box, 11 + 11 - 1},  // only two sides inside
      {{200.0F, 200.0F}, {300.0F, 300.0F}, Shape::Fill, 0},         // wholly outside
      {{50.0F, 15.0F}, {50.0F, 15.0F}, Shape::Line, 1},             // a single point
  };
  for (const Case& c : cases) {
    Screen s;
    // With no window, points are offsets from (10, 10). The fill from -20 to 10 covers pixels -10
    // to 20, of which 10 to 20 survive on each axis: 11 * 11.
    s.setViewport(10, 10, 100, 50);
    s.drawLine(c.a, c.b, 3, c.shape);
    EXPECT_EQ(countAttr(s, 3), c.lit) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
  }
}

TEST(Drawing, PointColourIsMinusOneOutsideTheViewport) {
  Screen s = fieldScreen();
  s.plot({200.0F, 200.0F}, 6);
  EXPECT_EQ(s.pointColour({200.0F, 200.0F}), 6);
  EXPECT_EQ(s.pointColour({200.1F, 200.0F}), 6);  // just past the edge lights the edge pixel
  // 201 * 3.195 is about 642, past column 639, whereas 200.1 gives 639.3 and still rounds onto the
  // edge.
  EXPECT_EQ(s.pointColour({201.0F, 100.0F}), -1);
  EXPECT_EQ(s.pointColour({-1.0F, 100.0F}), -1);
}

TEST(Drawing, CircleOfRadiusTwoInTheField) {
  Screen s = fieldScreen();
  s.drawCircle({100.0F, 100.0F}, 2.0F, 4);
  int minX = 9999, maxX = -1, minY = 9999, maxY = -1;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (s.at(x, y) == 4) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  // The radius is 2 * 3.195 = 6.39 pixels across, so 6 either side of the centre. The height of 9
  // means 4 either side, more than the vertical window scale would give (2 * 1.745 = 3.49).
  EXPECT_EQ(maxX - minX + 1, 13);
  EXPECT_EQ(maxY - minY + 1, 9);
  EXPECT_EQ(s.at(319, 175), 0);  // an outline
  // Connected: every lit pixel has a lit 8-neighbour.
  for (int y = minY; y <= maxY; ++y)
    for (int x = minX; x <= maxX; ++x) {
      if (s.at(x, y) != 4) continue;
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) neighbours += (dx != 0 || dy != 0) && s.at(x + dx, y + dy) == 4 ? 1 : 0;
      // Two neighbours rather than one, so the outline can have no loose end.
      EXPECT_GE(neighbours, 2) << x << "," << y;
    }
}

TEST(Drawing, CircleOffTheScreenAndHugeIsHarmless) {
  Screen s = fieldScreen();
  s.drawCircle({0.0F, 0.0F}, 2.0F, 4);  // around the corner: only the part on screen
  EXPECT_GT(countAttr(s, 4), 0);
  s.drawCircle({100.0F, 100.0F}, 1.0e30F, 5);
  s.drawCircle({100.0F, 100.0F}, -3.0F, 5);
  // The huge and the negative radius share attribute 5, so one count of zero covers both.
  EXPECT_EQ(countAttr(s, 5), 0);
}

TEST(FloodFill, BlacksOutTheConnectedFigureOnly) {
  Screen s;
  s.drawLine({int16_t{10}, int16_t{10}}, {int16_t{50}, int16_t{10}}, 7, Shape::Line);
  s.drawLine({int16_t{50}, int16_t{10}}, {int16_t{50}, int16_t{40}}, 9, Shape::Line);  // joined, other colour
  s.drawLine({int16_t{10}, int16_t{11}}, {int16_t{10}, int16_t{11}}, 2, Shape::Line);  // joined below
  s.plot({int16_t{51}, int16_t{41}}, 5);                                               // only diagonal: stays
  s.drawLine({int16_t{100}, int16_t{100}}, {int16_t{120}, int16_t{100}}, 7, Shape::Line);
  // With fill and border both 0, the fill erases connected pixels of whatever colour and stops at
  // black. The separate 21-pixel line keeps its 7s.
  s.floodFill({int16_t{30}, int16_t{10}}, 0, 0);
  EXPECT_EQ(countAttr(s, 7), 21);
  EXPECT_EQ(countAttr(s, 9), 0);
  EXPECT_EQ(countAttr(s, 2), 0);
  EXPECT_EQ(countAttr(s, 5), 1);
}

TEST(FloodFill, SeedOnBlackOrOutsideChangesNothingAndViewportBounds) {
  Screen s;
  s.drawLine({int16_t{0}, int16_t{20}}, {int16_t{639}, int16_t{20}}, 3, Shape::Line);
  s.floodFill({int16_t{5}, int16_t{21}}, 0, 0);
  EXPECT_EQ(countAttr(s, 3), 640);
  s.setViewport(100, 0, 199, 100);
  // Relative to the viewport this is column 600, which is lit, so only the viewport's edge at 199
  // keeps the line intact.
  s.floodFill({int16_t{500}, int16_t{20}}, 0, 0);  // outside the viewport
  EXPECT_EQ(countAttr(s, 3), 640);
  s.floodFill({int16_t{5}, int16_t{20}}, 0, 0);  // viewport-relative: column 105
  // Columns 100 to 199 are erased, leaving 640 - 100.
  EXPECT_EQ(countAttr(s, 3), 540);
}

TEST(FloodFill, WholeScreenNeedsNoDeepStack) {
  Screen s;
  s.drawLine({int16_t{0}, int16_t{0}}, {int16_t{639}, int16_t{349}}, 6, Shape::Fill);
  // Black goes down the odd columns but stops at row 348, so the lit columns connect only through
  // row 349 and the fill must travel the full height again and again.
  for (int x = 1; x < 639; x += 2) s.drawLine({int16_t(x), int16_t{0}}, {int16_t(x), int16_t{348}}, 0, Shape::Line);
  s.floodFill({int16_t{0}, int16_t{0}}, 0, 0);  // a serpentine through every column
  EXPECT_EQ(countAttr(s, 6), 0);
}

TEST(Palette, FlickerIsLatchedForOneFrame) {
  Screen s;
  Frame f;
  s.setPalette(0, 33);
  s.setPalette(0, 0);
  // True marks a frame carrying a value that has already been overwritten; the next call returns
  // the settled palette and false.
  EXPECT_TRUE(s.takeFrame(f));
  EXPECT_EQ(f.palette[0], 33);
  EXPECT_FALSE(s.takeFrame(f));
  EXPECT_EQ(f.palette[0], 0);
  s.setPalette(7, 12);
  EXPECT_FALSE(s.takeFrame(f));  // a lasting change is simply shown
  EXPECT_EQ(f.palette[7], 12);
  // 20 is 16 + 4, the weak green bit (0x55) and the strong red bit (0xAA). 56 sets just the three
  // weak bits, 63 all six.
  EXPECT_EQ(egaRgb(20), 0xAA5500U);
  EXPECT_EQ(egaRgb(56), 0x555555U);
  EXPECT_EQ(egaRgb(63), 0xFFFFFFU);
}

TEST(Text, PrintLineDrawsOnTheTopRowInWhite) {
  Screen s;
  s.plot({int16_t{300}, int16_t{300}}, 4);
  s.clear();
  s.printLine("Hi");
  int white = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 16; ++x) white += s.at(x, y) == 15 ? 1 : 0;
  EXPECT_GT(white, 10);
  // Equal counts prove that no white lies outside the two character cells, 16 pixels wide and 14
  // high.
  EXPECT_EQ(countAttr(s, 15), white);
  EXPECT_EQ(countAttr(s, 4), 0);
}

}  // namespace
}  // namespace vesmar

namespace vesmar {
namespace {

TEST(FloodFill, OtherFillColourStopsAtTheBorderAndEnds) {
  Screen s;
  s.drawLine({int16_t{10}, int16_t{10}}, {int16_t{30}, int16_t{30}}, 4, Shape::Box);
  s.plot({int16_t{15}, int16_t{15}}, 9);  // an island inside: not border, so filled too
  s.floodFill({int16_t{20}, int16_t{20}}, 2, 4);
  // The box's sides run from 10 to 30, leaving 19 by 19 inside, and its outline has 4 * 21 - 4 =
  // 80 pixels.
  EXPECT_EQ(countAttr(s, 2), 19 * 19);
  EXPECT_EQ(countAttr(s, 4), 80);
  s.floodFill({int16_t{20}, int16_t{20}}, 2, 4);  // filling again changes nothing and ends
  EXPECT_EQ(countAttr(s, 2), 19 * 19);
}

}  // namespace
}  // namespace vesmar
