// SPDX-License-Identifier: GPL-2.0-or-later
// The growth loop: the flow field, the leaving test and its score, the colour cycle, the
// sparkles, the trappings and the three ends of the show.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "show/show.h"
#include "tests/fake_services.h"

namespace vesmar {
namespace {

using fakes::FakeServices;

// Tip starts, as the random values that place them (tip = r * 200), found by walking the
// flow field: where and how the tip leaves.
struct TipStart {
  float rx, ry;
};
constexpr TipStart kOutAndStaysOut{0.0F, 0.0F};            // out in sub-step 1 and after sub-step 2
constexpr TipStart kOutAndBackIn{0.0F, 0.001953125F};      // out in sub-step 1, back in after 2
constexpr TipStart kOutInSubStep2{0.0F, 0.0126953125F};    // in after 1, out after 2
constexpr TipStart kOutInStep3{0.0F, 0.0068359375F};       // out in step 3, sub-step 1, back in
constexpr TipStart kStaysIn{0.333984375F, 0.0224609375F};  // never leaves in 5000 steps

// The state as start-up leaves it, with the wanderer in the middle of the field.
ShowState fieldState() {
  ShowState st;
  st.score = 1000;
  st.wanderX = 100.0F;
  st.wanderY = 100.0F;
  st.stepX = 1;
  st.stepY = 1;
  st.spreadX = 2;
  st.spreadY = 3;
  st.growthColour = 1;
  st.flowGain = 7;
  st.flowStep = 1;
  st.fieldMaxX = 200;
  st.fieldMaxY = 200;
  return st;
}

// A wanderer step that moves at the first try: no flash, x step -1, y step 0.
void queueMove(FakeServices& f) { f.queue({0.0F, 0.0F, 0.5F}); }

// One trace step's draws: the wanderer's move and the two sparkle rolls (colour (c + 8) mod 16).
void queueStep(FakeServices& f) {
  queueMove(f);
  f.queue({0.5F, 0.5F});
}

void queueGeneration(FakeServices& f, TipStart tip) { f.queue({tip.rx, tip.ry}); }

// Keys: nothing at the first n - 1 polls, a key at the n-th.
void keyAtPoll(FakeServices& f, int n) {
  for (int i = 1; i < n; ++i) f.keys.emplace_back();
  f.keys.emplace_back("k");
}

bool runLoop(FakeServices& f, ShowState& st) {
  try {
    GrowthLoop(f, st);
  } catch (const ShowEnded& e) {
    EXPECT_EQ(e.kind, EndKind::Normal);
    return true;
  }
  return false;
}

TEST(FlowAngle, KnownValues) {
  const int16_t gain = 7;
  struct Case {
    float v;
    double expected;
  };
  for (const Case c : {Case{0.0F, 0.7539023}, Case{1.0F, 0.9251600}, Case{100.0F, -0.2606208}}) {
    EXPECT_NEAR(FlowAngle(c.v, gain), c.expected, 5e-7) << c.v;
  }
}

TEST(FlowAngle, NeedsDoublePrecisionNearOddMultiplesOfHalfPi) {
  // There 7 / cos v reaches about 6e8; only a wide computation of the outer cosine gets it.
  const int16_t gain = 7;
  for (const float v : {4.712389F, 1.5707964F, 1.5707963F, 7.8539815F, 10.995574F, -4.712389F}) {
    const long double inner = 7.0L / std::cos(static_cast<long double>(v));
    const auto expected = static_cast<double>(std::cos(inner));
    EXPECT_NEAR(FlowAngle(v, gain), expected, 1e-5) << v << " inner " << static_cast<double>(inner);
  }
}

TEST(GrowthLoop, OneSubStepFromTheCentreOfTheField) {
  FakeServices f;
  ShowState st = fieldState();
  f.queue({0.5F, 0.5F});  // tip at (100, 100)
  queueStep(f);
  keyAtPoll(f, 1);
  ASSERT_TRUE(runLoop(f, st));
  const auto plots = f.named("plot");
  // The generation's first plot, the wanderer's two, then the first sub-step's tip.
  ASSERT_GE(plots.size(), 4U);
  EXPECT_EQ(plots[0].line, "plot 100 100 2");
  EXPECT_NEAR(plots[3].arg(0), 100.25768, 1e-4);
  EXPECT_NEAR(plots[3].arg(1), 99.74232, 1e-4);
  EXPECT_EQ(plots[3].arg(2), 2);
  // The sparkle lies half a unit right and up, as the single that the sum becomes.
  EXPECT_EQ(plots[4].arg(0), static_cast<float>(plots[3].arg(0) + 0.5));
  EXPECT_EQ(plots[4].arg(1), static_cast<float>(plots[3].arg(1) + 0.5));
}

TEST(GrowthLoop, AKeyEndsTheShowAtTheEndOfTheStepThatSawIt) {
  for (const int keyPoll : {1, 2, 5}) {
    FakeServices f;
    ShowState st = fieldState();
    queueGeneration(f, kStaysIn);
    for (int i = 0; i < keyPoll; ++i) queueStep(f);
    keyAtPoll(f, keyPoll);
    ASSERT_TRUE(runLoop(f, st)) << keyPoll;
    EXPECT_EQ(f.count("pollKey"), static_cast<size_t>(keyPoll));
    // Each step: the wanderer's two plots, then per sub-step a tip and a sparkle.
    EXPECT_EQ(f.count("plot"), static_cast<size_t>(1 + 6 * keyPoll)) << keyPoll;
    ASSERT_GE(f.calls.size(), 2U);
    EXPECT_EQ(f.calls.back().name, "endShow");
    EXPECT_EQ(f.calls[f.calls.size() - 2].name, "plot");  // the step's last sparkle
    EXPECT_EQ(f.randoms.size(), 0U);
    EXPECT_EQ(st.generation, 1);
  }
}

TEST(GrowthLoop, AKeyInAStepThatLeavesTheFieldComesAfterThePauses) {
  FakeServices f;
  ShowState st = fieldState();
  queueGeneration(f, kOutAndStaysOut);
  queueStep(f);
  keyAtPoll(f, 1);
  ASSERT_TRUE(runLoop(f, st));
  EXPECT_EQ(f.countLines("tone 32000 0.2"), 20U);
  const std::vector<fakes::Call>& c = f.calls;
  EXPECT_EQ(c[c.size() - 2].line, "tone 32000 0.2");
  EXPECT_EQ(c.back().name, "endShow");
}

TEST(GrowthLoop, LeavingTheFieldScoresAndEndsTheTrace) {
  struct Case {
    const char* what;
    TipStart tip;
    int steps;      // trace steps until the trace ends
    int scoreGain;  // what leaving adds to the score
    size_t pauses;  // tones of 0.2
  };
  const Case cases[] = {
      {"out in sub-step 1 and still out", kOutAndStaysOut, 1, 1 + 5000, 20},
      {"out in sub-step 1, back in", kOutAndBackIn, 1, 1, 10},
      {"out in sub-step 2", kOutInSubStep2, 1, 1, 10},
      {"out in step 3", kOutInStep3, 3, 3, 10},
  };
  for (const Case& c : cases) {
    FakeServices f;
    ShowState st = fieldState();
    queueGeneration(f, c.tip);
    for (int i = 0; i < c.steps; ++i) queueStep(f);
    // The next generation starts at once, with a tip that stays inside; its first step ends
    // the show.
    queueGeneration(f, kStaysIn);
    queueStep(f);
    keyAtPoll(f, c.steps + 1);
    ASSERT_TRUE(runLoop(f, st)) << c.what;
    EXPECT_EQ(st.generation, 2) << c.what;
    EXPECT_EQ(st.score, 1000 + 1 + c.scoreGain + 1) << c.what;
    EXPECT_EQ(f.countLines("tone 32000 0.2"), c.pauses) << c.what;
    EXPECT_EQ(st.tipLeft, 0) << c.what;  // cleared at the end of the generation
    EXPECT_EQ(f.randoms.size(), 0U) << c.what;
  }
}

TEST(GrowthLoop, TheScoreWrapsAroundIn16Bits) {
  struct Case {
    int16_t start;
    TipStart tip;
    int16_t expected;  // after generation 1 and the start of generation 2
  };
  const Case cases[] = {
      {32766, kOutAndStaysOut, -27767},  // 32767, then 32768 -> -32768, then + 5000, then + 1
      {32767, kOutInSubStep2, -32766},   // + 1 wraps; -32768 + 1 rounds to -32767; + 1
      {-5, kOutAndStaysOut, 4998},
  };
  for (const Case& c : cases) {
    FakeServices f;
    ShowState st = fieldState();
    st.score = c.start;
    queueGeneration(f, c.tip);
    queueStep(f);
    queueGeneration(f, kStaysIn);
    queueStep(f);
    keyAtPoll(f, 2);
    ASSERT_TRUE(runLoop(f, st));
    EXPECT_EQ(st.score, c.expected) << c.start;
  }
}

TEST(GrowthLoop, ATraceThatNeverLeavesRuns5000StepsAndScores5000) {
  FakeServices f;
  ShowState st = fieldState();
  queueGeneration(f, kStaysIn);
  // Every trace step after this: no flash, x step -1, y step 0, sparkle rolls of 2.
  const float pattern[] = {0.0F, 0.0F, 0.5F, 0.5F, 0.5F};
  size_t next = 0;
  f.randomSource = [&] { return pattern[next++ % 5]; };
  keyAtPoll(f, 5001);
  ASSERT_TRUE(runLoop(f, st));
  EXPECT_EQ(st.generation, 2);
  // Generation 1's tip: its first plot and 10000 sub-steps, all in colour 2.
  size_t tipPlots = 0;
  for (const auto& p : f.named("plot")) {
    if (p.arg(2) == 2) ++tipPlots;
  }
  EXPECT_EQ(tipPlots, 1U + 10000U);
  // Generation 2's tip, drawn from the pattern, is (0, 0) and leaves at once: + 1 + 5000.
  EXPECT_EQ(st.score, 1000 + 1 + 5000 + 1 + 1 + 5000);
  EXPECT_EQ(f.countLines("tone 32000 0.2"), 20U);  // only generation 2's leaving pauses
}

TEST(GrowthLoop, ColoursCycleAndSparklesFollowThem) {
  // Start colour -> the colours of the next 13 generations.
  struct Case {
    int16_t start;
    std::vector<int> colours;
  };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 1}},  {13, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 1}},
      {6, {8, 9, 10, 11, 12, 13, 1, 2, 3, 4, 5, 6, 8}},  {12, {13, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13}},
      {9, {10, 11, 12, 13, 1, 2, 3, 4, 5, 6, 8, 9, 10}},
  };
  const int sparkle[16] = {-1, 9, 10, 11, 12, 13, 14, -1, 0, 1, 2, 3, 4, 5, -1, -1};
  for (const Case& c : cases) {
    FakeServices f;
    ShowState st = fieldState();
    st.growthColour = c.start;
    for (size_t g = 0; g < c.colours.size(); ++g) {
      queueGeneration(f, kOutAndStaysOut);
      queueMove(f);
      f.queue({0.0F, 0.99F});  // sparkle rolls 1 (white) and 3 (the colour's partner)
    }
    keyAtPoll(f, static_cast<int>(c.colours.size()));
    ASSERT_TRUE(runLoop(f, st));
    const auto plots = f.named("plot");
    ASSERT_EQ(plots.size(), 7 * c.colours.size()) << c.start;
    for (size_t g = 0; g < c.colours.size(); ++g) {
      const int colour = c.colours[g];
      const size_t at = 7 * g;  // tip, wanderer off, wanderer on, tip, sparkle, tip, sparkle
      EXPECT_EQ(plots[at].arg(2), colour) << c.start << " generation " << g + 1;
      EXPECT_EQ(plots[at + 3].arg(2), colour);
      EXPECT_EQ(plots[at + 4].arg(2), 15);
      EXPECT_EQ(plots[at + 6].arg(2), sparkle[colour]) << colour;
    }
  }
}

TEST(GrowthLoop, The1000thTrappingEndsTheShowBeforeTheTrapReaction) {
  struct Case {
    int16_t before;
    bool reaction;  // the trap reaction and the sub-steps run
  };
  for (const Case c : {Case{998, true}, Case{999, false}, Case{0, true}}) {
    FakeServices f;
    f.colourAt = [](Point) { return int16_t{15}; };  // every try bumps: trapped in 13 tries
    ShowState st = fieldState();
    st.trapCount = c.before;
    queueGeneration(f, kStaysIn);
    for (int i = 0; i < 13; ++i) queueMove(f);
    if (c.reaction) f.queue({0.1F, 0.2F, 0.3F, 0.25F, 0.75F, 0.5F, 0.5F});  // flickers, spot, sparkles
    keyAtPoll(f, 1);
    ASSERT_TRUE(runLoop(f, st)) << c.before;
    EXPECT_EQ(st.trapCount, c.before + 1);
    EXPECT_EQ(st.trapped, 0);
    EXPECT_EQ(f.randoms.size(), 0U) << c.before;
    const size_t lastPause = f.calls.size() - 2;
    if (c.reaction) {
      EXPECT_EQ(f.countLines("setPalette 0 "), 6U);
      EXPECT_EQ(f.countLines("plot 51 151 14"), 1U);  // the new spot is painted: marker off by one
      EXPECT_EQ(f.count("plot"), 1U + 13U + 1U + 1U + 4U);
    } else {
      EXPECT_EQ(f.calls[lastPause].line, "tone 32000 0.1");  // the trap's last pause
      EXPECT_EQ(f.countLines("tone 32000 0.1"), 50U);
      EXPECT_EQ(f.count("setPalette"), 0U);
      EXPECT_EQ(f.count("plot"), 1U + 13U + 1U);  // the tip's start, 13 white marks, the erase
    }
  }
}

TEST(GrowthLoop, AfterTheLastGenerationItWaitsForAKey) {
  FakeServices f;
  ShowState st = fieldState();
  // All draws 0: every tip starts at (0, 0) and leaves in the first step; the wanderer moves.
  f.randomSource = [] { return 0.0F; };
  for (int i = 0; i < 2000 + 3; ++i) f.keys.emplace_back();
  f.keys.emplace_back("k");
  ASSERT_TRUE(runLoop(f, st));
  EXPECT_EQ(st.generation, 2001);
  EXPECT_EQ(f.count("pollKey"), 2004U);
  EXPECT_EQ(f.countLines("plot 0 0 "), 2000U);  // one start per generation
  EXPECT_EQ(f.countLines("tone 32000 0.2"), 2000U * 20U);
  EXPECT_EQ(f.keys.size(), 0U);
  const auto& c = f.calls;
  ASSERT_GT(c.size(), 6U);
  EXPECT_EQ(c.back().name, "endShow");
  for (size_t i = c.size() - 5; i < c.size() - 1; ++i) EXPECT_EQ(c[i].name, "pollKey");
  EXPECT_NE(c[c.size() - 6].name, "pollKey");
  EXPECT_EQ(st.keyText, "k");
}

}  // namespace
}  // namespace vesmar
