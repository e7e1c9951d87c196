// SPDX-License-Identifier: GPL-2.0-or-later
// The glitter over the logo: where it samples, where it draws its crosses, how it spreads.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "effects/effects.h"
#include "tests/fake_services.h"

namespace vesmar {
namespace {

using fakes::FakeServices;

constexpr int kSamples = 5000;

// Random draws for the glitter, two per sample (x first, then the depth); samples not named
// in `picks` draw 0 and 0, which samples the band's top corner (15, 115).
struct Pick {
  int sample;  // 0 .. 4999; the pass (the band's depth) is sample / 100 + 1
  float forX;
  float forDepth;
};

void script(FakeServices& s, std::vector<Pick> picks) {
  s.randomSource = [picks = std::move(picks), draw = 0]() mutable {
    const int sample = draw / 2;
    const bool forX = draw % 2 == 0;
    ++draw;
    for (const Pick& p : picks)
      if (p.sample == sample) return forX ? p.forX : p.forDepth;
    return 0.0F;
  };
}

// The draw for x that picks column x.
float column(int x) { return static_cast<float>((x - 15 + 0.5) / 450.0); }

Point sampleAt(const FakeServices& s, int sample) { return s.named("pointColour").at(sample).point(0); }

TEST(Glitter, SamplesFollowTheDrawsAndTheSlantedBand) {
  struct Case {
    const char* what;
    Pick pick;
    int x, y;
  };
  const Case cases[] = {
      {"top left corner", {0, 0.0F, 0.0F}, 15, 115},
      {"last column is 464, ten rows down", {0, 0.99999994F, 0.0F}, 464, 125},
      {"a column's step of 45 moves the edge one row", {0, column(59), 0.0F}, 59, 116},
      {"pass 1 stays on the edge whatever the depth draw", {99, column(200), 0.99999994F}, 200, 119},
      {"pass 3: 0.5 x 3 = 1.5 rounds to 2, one row down", {200, column(200), 0.5F}, 200, 120},
      {"pass 3: 0.4 x 3 = 1.2 rounds to 1, still on the edge", {200, column(200), 0.4F}, 200, 119},
      {"pass 50, deepest draw: 25 rows below the edge", {4999, 0.99999994F, 0.99999994F}, 464, 150},
  };
  for (const Case& c : cases) {
    FakeServices s;
    s.keepScreen = true;
    script(s, {c.pick});
    Glitter(s);
    const Point p = sampleAt(s, c.pick.sample);
    EXPECT_EQ(p.x, static_cast<float>(c.x)) << c.what;
    EXPECT_EQ(p.y, static_cast<float>(c.y)) << c.what;
  }
}

TEST(Glitter, BlackBandGetsNothingButThePause) {
  FakeServices s;
  s.keepScreen = true;
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> uniform(0.0F, 1.0F);
  s.randomSource = [&] { return uniform(gen); };
  Glitter(s);
  EXPECT_EQ(s.count("random"), 2U * kSamples);
  EXPECT_EQ(s.count("pointColour"), static_cast<size_t>(kSamples));
  EXPECT_EQ(s.count("plot"), 0U);
  ASSERT_FALSE(s.calls.empty());
  EXPECT_EQ(s.calls.back().line, "sleepSeconds 2");
  EXPECT_EQ(s.count("sleepSeconds"), 1U);
  // Every sample lies in its pass's band: from the slanted edge down by at most pass / 2 rows.
  const auto samples = s.named("pointColour");
  for (int i = 0; i < kSamples; ++i) {
    const int x = static_cast<int>(samples[i].arg(0));
    const int y = static_cast<int>(samples[i].arg(1));
    const int edge = 115 + x / 45;
    ASSERT_GE(x, 15);
    ASSERT_LE(x, 464);
    ASSERT_GE(y, edge) << "sample " << i;
    ASSERT_LE(y - edge, (i / 100 + 1) / 2) << "sample " << i;
  }
}

// The eight plots of a cross around (x, y), in the order they are drawn.
std::vector<std::string> crossAround(int x, int y) {
  std::vector<std::string> out;
  for (int m = 1; m <= 2; ++m) {
    const auto at = [&](int px, int py, int colour) {
      out.push_back("plot " + std::to_string(px) + " " + std::to_string(py) + " " + std::to_string(colour));
    };
    at(x + m, y + m, 9);
    at(x - m, y - m, 9);
    at(x - m, y + m, 1);
    at(x + m, y - m, 1);
  }
  return out;
}

std::vector<std::string> plotLines(const FakeServices& s) {
  std::vector<std::string> out;
  for (const auto& c : s.named("plot")) out.push_back(c.line);
  return out;
}

TEST(Glitter, CrossOnlyWherePaintedWhateverTheColour) {
  for (const int colour : {1, 4, 8, 15}) {
    FakeServices s;
    s.keepScreen = true;
    s.screen.plot(Point(100, 117), colour);
    script(s, {{0, column(100), 0.0F}, {1, column(101), 0.0F}});  // on the pixel, then beside it
    Glitter(s);
    EXPECT_EQ(plotLines(s), crossAround(100, 117)) << "colour " << colour;
    EXPECT_EQ(s.calls.back().line, "sleepSeconds 2");
  }
}

TEST(Glitter, CrossesCountAsPaintedAndSpreadOntoBlackGround) {
  FakeServices s;
  s.keepScreen = true;
  s.screen.plot(Point(100, 117), 4);
  script(s, {
                {0, column(100), 0.0F},     // the logo pixel: first cross
                {100, column(101), 0.99F},  // pass 2, one row down: a pixel of that cross
                {500, column(103), 0.99F},  // pass 6, three rows down: the second cross's far arm
            });
  Glitter(s);
  std::vector<std::string> expected = crossAround(100, 117);
  for (const auto& more : {crossAround(101, 118), crossAround(103, 120)})
    expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(plotLines(s), expected);
  EXPECT_EQ(s.named("pointColour").at(100).result, 9);
  EXPECT_EQ(s.named("pointColour").at(500).result, 9);
}

}  // namespace
}  // namespace vesmar
