// SPDX-License-Identifier: GPL-2.0-or-later
// The spiral burst, the swirl and the dot rain: passes, draw order, box corners, rounding and
// the order of their random draws.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "tests/fake_services.h"

namespace vesmar {
namespace {

using fakes::Call;
using fakes::FakeServices;

void burst(FakeServices& f, float cx, float cy, int16_t steps, int16_t mode) { SpiralBurst(f, cx, cy, steps, mode); }

TEST(SpiralBurst, PassesRunInThreesUpToSteps) {
  struct Case {
    int16_t steps, mode;
    size_t passes, flickers;
  };
  const Case cases[] = {
      {20, 1, 7, 1}, {300, 0, 101, 2}, {-1, 1, 0, 0}, {-300, 0, 0, 0}, {0, 1, 1, 1},     {2, 1, 1, 1},
      {3, 1, 2, 1},  {18, 1, 7, 1},    {17, 1, 6, 1}, {99, -3, 34, 1}, {299, 0, 100, 1},
  };
  for (const Case c : cases) {
    FakeServices f;
    f.randomFallback = 0.3F;
    burst(f, 50.0F, 20.0F, c.steps, c.mode);
    const std::string what = std::to_string(c.steps) + " mode " + std::to_string(c.mode);
    EXPECT_EQ(f.countLines("tone 32000 1"), c.passes) << what;
    EXPECT_EQ(f.count("drawCircle"), c.passes) << what;
    EXPECT_EQ(f.countLines("setPalette 0 0"), c.flickers) << what;
    // Draws: the angle step in mode 0 only, then per pass its flicker and its tone.
    EXPECT_EQ(f.count("random"), (c.mode == 0 ? 1 : 0) + c.passes + c.flickers) << what;
    ASSERT_FALSE(f.calls.empty());
    EXPECT_EQ(f.calls.back().line, "floodFill 60 30 0 0") << what;
  }
}

TEST(SpiralBurst, FirstTwoPassesInOrder) {
  FakeServices f;
  f.queue({0.1F, 0.0F, 0.999F});  // pass 0: flicker, tone; pass 3: tone
  burst(f, 100.0F, 20.0F, 3, 1);
  const auto& c = f.calls;
  ASSERT_EQ(c.size(), 16U);
  // Pass 0: the centre itself (radius 0), the ring around the logical origin.
  const std::vector<std::string> first = {"plot 100 20 15", "drawCircle 0 0 2 0", "random -> 0.1", "setPalette 0 6",
                                          "setPalette 0 0", "random -> 0",        "tone 37 0.1",   "tone 32000 1"};
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(c[i].line, first[i]) << i;
  // Pass 3: angle 20, radius sqrt 20.
  const Call& white = c[8];
  const Call& box = c[9];
  const Call& grey = c[10];
  EXPECT_EQ(white.name, "drawLine");
  EXPECT_EQ(white.line.substr(0, 17), "drawLine 100 20 1");
  EXPECT_NEAR(white.arg(2), 100.0 + std::sqrt(20.0) * std::cos(20.0), 1e-5);
  EXPECT_NEAR(white.arg(3), 20.0 + std::sqrt(20.0) * std::sin(20.0), 1e-5);
  EXPECT_EQ(white.arg(4), 15);
  // The box: first corner the new x plus the step, the previous y plus the step.
  EXPECT_EQ(box.arg(0), static_cast<float>(white.arg(2) + 20.0));
  EXPECT_EQ(box.arg(1), 40.0);
  EXPECT_EQ(box.arg(2), white.arg(2));
  EXPECT_EQ(box.arg(3), white.arg(3));
  EXPECT_EQ(box.line.substr(box.line.size() - 7), " 0 fill");
  EXPECT_EQ(grey.args, (std::vector<double>{100, 20, white.arg(2), white.arg(3), 8}));
  EXPECT_EQ(grey.line.substr(grey.line.size() - 5), " line");
  EXPECT_EQ(c[11].line, "drawCircle 100 20 2 0");
  EXPECT_EQ(c[12].line, "random -> 0.999");
  EXPECT_EQ(c[13].line, "tone 47 0.1");
  EXPECT_EQ(c[14].line, "tone 32000 1");
  EXPECT_EQ(c[15].name, "floodFill");
}

TEST(SpiralBurst, AngleCountRoundsTiesToEven) {
  struct Case {
    float draw;     // angle step = draw * 2 + 0.5
    int angleStep;  // what each pass adds to the angle
  };
  // 0.5 rounds to 0 every time: the spiral never leaves its centre. 1.5 goes to 2.
  for (const Case c : {Case{0.0F, 0}, Case{0.5F, 2}, Case{0.49F, 1}, Case{0.26F, 1}, Case{0.99F, 2}}) {
    FakeServices f;
    f.queue({c.draw});
    f.randomFallback = 0.2F;
    burst(f, 80.0F, 120.0F, 300, 0);
    const auto lines = f.named("drawLine");
    ASSERT_EQ(lines.size(), 300U);  // three per pass after the first
    for (size_t pass = 1; pass <= 100; ++pass) {
      const double angle = static_cast<double>(pass) * c.angleStep;
      const Call& white = lines[3 * (pass - 1)];
      EXPECT_NEAR(white.arg(2), 80.0 + std::sqrt(angle) * std::cos(angle), 2e-5) << c.draw << " pass " << pass;
      EXPECT_NEAR(white.arg(3), 120.0 + std::sqrt(angle) * std::sin(angle), 2e-5) << c.draw << " pass " << pass;
    }
    // The box is angleStep wide: its first corner lies angleStep right of the new point.
    const float step = static_cast<float>(static_cast<double>(c.draw) * 2.0 + 0.5);
    EXPECT_EQ(lines[1].arg(0), static_cast<float>(lines[1].arg(2) + static_cast<double>(step)));
  }
}

TEST(SpiralBurst, BuzzPitchRoundsToEven) {
  struct Case {
    float draw;
    int frequency;
  };
  for (const Case c : {Case{0.0F, 37}, Case{0.999F, 47}, Case{0.75F, 44}, Case{0.25F, 40}, Case{0.5F, 42},
                       Case{0.04F, 37}, Case{0.06F, 38}}) {
    FakeServices f;
    f.queue({0.0F, c.draw});
    burst(f, 10.0F, 10.0F, 0, 1);
    EXPECT_EQ(f.named("tone")[0].arg(0), c.frequency) << c.draw;
  }
}

TEST(SpiralBurst, WanderersBurstFlickersOnTheFirstAndLastPass) {
  FakeServices f;
  f.queue({0.3F});  // angle step 1.1
  for (int pass = 0; pass <= 300; pass += 3) {
    if (pass % 100 == 0) f.queue({0.999F});  // flicker: colour 63
    f.queue({0.5F});                         // tone: 42 Hz
  }
  burst(f, 99.0F, 100.0F, 300, 0);
  EXPECT_EQ(f.randoms.size(), 0U);
  EXPECT_EQ(f.countLines("setPalette 0 63"), 2U);
  EXPECT_EQ(f.countLines("tone 42 0.1"), 101U);
  // The last pass: flicker, then its two tones, then the fill.
  const auto& c = f.calls;
  const std::vector<std::string> tail = {"random -> 0.999", "setPalette 0 63", "setPalette 0 0",       "random -> 0.5",
                                         "tone 42 0.1",     "tone 32000 1",    "floodFill 109 110 0 0"};
  ASSERT_GE(c.size(), tail.size());
  for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(c[c.size() - tail.size() + i].line, tail[i]);
}

// ---- the swirl ----

TEST(Swirl, FirstPassesInOrder) {
  FakeServices f;
  f.queue({0.5F, 0.25F, 0.0F});  // centre (100, 50), angle step 4
  f.queue({0.5F, 0.3F});         // pass 0: colour 7, flicker
  f.queue({0.1F, 0.999F});       // pass 3: colour 7, tone
  f.queue({0.9F, 0.0F});         // pass 6: colour 7, tone
  f.randomFallback = 0.5F;
  Swirl(f);
  const std::vector<std::string> expected = {
      "random -> 0.5", "random -> 0.25", "random -> 0",
      // pass 0: the centre, the ring around (0, 0), the background flicker
      "random -> 0.5", "setPalette 7 32", "plot 100 50 15", "drawCircle 0 0 2 0", "random -> 0.3", "setPalette 0 19",
      "setPalette 0 0",
      // pass 3: angle 4, r 4, offset (-3, -3); the box takes the new x and the old y
      "random -> 0.1", "setPalette 7 6", "drawLine 101 54 97 47 0 fill", "drawLine 100 50 97 47 8 line",
      "random -> 0.999", "tone 32020 0.1", "drawCircle 100 50 2 0",
      // pass 6: angle 8, r round(5.66) = 6, offset (-1, 6)
      "random -> 0.9", "setPalette 7 57", "drawLine 103 51 99 56 0 fill", "drawLine 97 47 99 56 8 line", "random -> 0",
      "tone 32000 0.1", "drawCircle 97 47 2 0"};
  const auto lines = f.lines();
  ASSERT_GE(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
}

TEST(Swirl, HundredAndOnePassesThenColourSevenAndTheRain) {
  for (const float stepDraw : {0.0F, 0.999F}) {
    FakeServices f;
    f.queue({0.75F, 0.25F, stepDraw});  // centre (150, 50)
    f.randomFallback = 0.5F;            // colour 7 shows 32 on every pass; dots all at (100, 100)
    Swirl(f);
    EXPECT_EQ(f.countLines("setPalette 7 32"), 101U);
    EXPECT_EQ(f.count("tone"), 100U);
    EXPECT_EQ(f.countLines("tone 32010 0.1"), 100U);
    EXPECT_EQ(f.count("drawCircle"), 101U);
    EXPECT_EQ(f.countLines("setPalette 0 32"), 2U);  // first and last pass only
    EXPECT_EQ(f.count("plot"), 1U + 500U);
    const size_t restore = f.find("setPalette 7 7");
    ASSERT_NE(restore, FakeServices::npos);
    EXPECT_EQ(f.calls[restore - 1].line, "setPalette 0 0");
    EXPECT_EQ(f.count("pointColour"), 500U);
    EXPECT_LT(restore, f.find("pointColour"));
    EXPECT_EQ(f.count("random"), 3U + 101U + 100U + 2U + 1000U);
    // The last segment ends at angle 100 steps: radius 2 sqrt(100 step).
    const int step = stepDraw == 0.0F ? 4 : 16;
    const auto segments = f.named("drawLine");
    const Call& last = segments.back();
    const double angle = 100.0 * step;
    const double r = std::nearbyint(2.0 * std::sqrt(angle));
    EXPECT_EQ(last.arg(2), 150 + std::nearbyint(r * std::cos(angle))) << step;
    EXPECT_EQ(last.arg(3), 50 + std::nearbyint(r * std::sin(angle))) << step;
  }
}

// ---- the dot rain ----

TEST(DotRain, ColoursFollowTheTriesNotTheDots) {
  struct Case {
    std::set<int> painted;   // tries (from 1) that find their spot painted
    std::vector<int> drawn;  // colours of the dots drawn, in order
  };
  const Case cases[] = {
      {{}, {7, 8, 7, 8, 7, 8}}, {{2}, {7, 7, 8, 7, 8}},   {{1, 2, 3}, {8, 7, 8}},
      {{1, 3, 5}, {8, 8, 8}},   {{1, 2, 3, 4, 5, 6}, {}},
  };
  for (const Case& c : cases) {
    FakeServices f;
    f.colourAt = [&c, n = 0](Point) mutable { return c.painted.count(++n) != 0 ? int16_t{8} : int16_t{0}; };
    f.randomFallback = 0.25F;
    int16_t dots = 6;
    DotRain(f, dots);
    std::vector<int> drawn;
    for (const auto& p : f.named("plot")) drawn.push_back(static_cast<int>(p.arg(2)));
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(f.count("random"), 12U);
    EXPECT_EQ(dots, 6);
  }
}

TEST(DotRain, EachTryDrawsXThenYThenLooksThenPlots) {
  FakeServices f;
  f.queue({0.125F, 0.25F, 0.375F, 0.5F});
  int16_t dots = 2;
  DotRain(f, dots);
  EXPECT_EQ(f.lines(),
            (std::vector<std::string>{"random -> 0.125", "random -> 0.25", "pointColour 25 50 -> 0", "plot 25 50 7",
                                      "random -> 0.375", "random -> 0.5", "pointColour 75 100 -> 0", "plot 75 100 8"}));
}

TEST(DotRain, NoTriesForZeroOrLess) {
  for (const int16_t n : {int16_t{0}, int16_t{-5}, int16_t{-32768}}) {
    FakeServices f;
    int16_t dots = n;
    DotRain(f, dots);
    EXPECT_TRUE(f.calls.empty()) << n;
  }
}

TEST(DotRain, ASecondTryOnTheSamePixelFindsItPainted) {
  FakeServices f;
  f.keepScreen = true;
  f.screen.setWindow(0, 0, 200, 200, YAxis::Up);
  f.randomFallback = 0.3F;
  int16_t dots = 3;
  DotRain(f, dots);
  EXPECT_EQ(f.count("plot"), 1U);
  EXPECT_EQ(f.screen.pointColour(Point(60, 60)), 7);
}

}  // namespace
}  // namespace vesmar
