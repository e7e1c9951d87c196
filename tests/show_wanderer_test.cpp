// SPDX-License-Identifier: GPL-2.0-or-later
// The wanderer's step (try loop, flash event, wrap-around, the four reactions, trapping) and
// the trap reaction (flickers, swirl threshold, new spot and marker).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fake_services.h"
#include "wanderer/wanderer.h"

namespace vesmar {
namespace {

using fakes::FakeServices;

// With a spread of 3 these draws give the steps -1, 0 and +1.
constexpr float kMinus = 0.0F;
// A step is floor(draw * spread) - 1: with spread 3, 0.5 gives floor(1.5) - 1 = 0 and 0.9 gives
// floor(2.7) - 1 = 1. With spread 2, 0.9 gives only 0, so kPlus needs the wider spread.
constexpr float kZero = 0.5F;
constexpr float kPlus = 0.9F;
// The flash fires when floor(roll * 100) is 7, so a roll of 0 keeps it out of a try.
constexpr float kNoFlash = 0.0F;

// Holds the state that WanderStep reads and updates in place, so a test can set one field, run a
// step and check what changed.
struct Wanderer {
  float x = 100.0F;
  float y = 100.0F;
  // 5 is no step the draws can give, so a later -1 or 0 proves that the call wrote the field.
  int16_t stepX = 5;
  int16_t stepY = 5;
  int16_t trapped = 0;
  int16_t spreadX = 3;
  int16_t spreadY = 3;
  int16_t bumpCount = 0;
  int16_t score = 1000;

  // Seven of these arguments share the type int16_t, so two that are swapped would still compile;
  // keep the order of WanderStep's parameters.
  void step(FakeServices& f) { WanderStep(f, x, y, stepX, stepY, trapped, spreadX, spreadY, bumpCount, score); }
};

// pointColour answers these colours in turn, then 0.
void looks(FakeServices& f, std::vector<int16_t> colours) {
  // The position in the list lives inside the lambda, which is why it must be mutable. The endless
  // 0 after the list is unpainted ground, which lets the wanderer move and the call end.
  f.colourAt = [colours = std::move(colours), n = size_t{0}](Point) mutable {
    return n < colours.size() ? colours[n++] : int16_t{0};
  };
}

// The order is fixed: flash roll, x step, y step. A roll that fires draws more values before the
// steps, so flash tests queue their draws by hand.
void queueTry(FakeServices& f, float sx, float sy) { f.queue({kNoFlash, sx, sy}); }

// Tones before the first call of the given name.
size_t tonesBefore(const FakeServices& f, const std::string& name) {
  // If the name never occurs, the loop runs to the end and the result is the count of all tones.
  size_t n = 0;
  for (const auto& c : f.calls) {
    if (c.name == name) break;
    n += c.name == "tone" ? 1 : 0;
  }
  return n;
}

TEST(WanderStep, AMoveErasesTheStoredSpotAndDrawsTheMarker) {
  FakeServices f;
  Wanderer w;
  w.x = 50.3F;  // a spot from the trap reaction: not whole
  w.y = 20.7F;
  w.trapped = 1;  // only the growth loop clears it
  // The candidate is rounded: 50.3 - 1 = 49.3 becomes 49, and 20.7 + 0 becomes 21.
  queueTry(f, kMinus, kZero);
  w.step(f);
  // The erase must use the stored, unrounded spot and come before the new marker; the full list
  // pins both down.
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"random -> 0", "random -> 0", "random -> 0.5",
                                                 "pointColour 49 21 -> 0", "plot 50.3 20.7 0", "plot 49 21 14"}));
  EXPECT_EQ(w.x, 49.0F);
  EXPECT_EQ(w.y, 21.0F);
  EXPECT_EQ(w.stepX, -1);
  EXPECT_EQ(w.stepY, 0);
  EXPECT_EQ(w.trapped, 1);
  EXPECT_EQ(w.score, 1000);
}

TEST(WanderStep, WrapsAroundOntoOneTo200) {
  struct Case {
    float position;
    float step;  // the draw
    float candidate;
    size_t pauses;
  };
  // The sum is rounded half to even, then 0 becomes 200 and 201 becomes 1. So 0.5 + 0 gives 0 and
  // wraps to 200, while 1.5 and 2.5 both give 2. 0.3 - 1 = -0.7 rounds to -1, which is not
  // wrapped. A candidate of 200 costs 23 pauses, whether wrapped or reached directly; the wrap to
  // 1 costs none.
  const Case cases[] = {
      {200.0F, kPlus, 1.0F, 0},   {199.0F, kPlus, 200.0F, 23}, {200.0F, kZero, 200.0F, 23}, {1.0F, kMinus, 200.0F, 23},
      {0.3F, kMinus, -1.0F, 0},   {0.2F, kMinus, -1.0F, 0},    {0.5F, kMinus, 200.0F, 23},  {0.6F, kMinus, 200.0F, 23},
      {0.5F, kZero, 200.0F, 23},  {0.4F, kZero, 200.0F, 23},   {1.5F, kZero, 2.0F, 0},      {2.5F, kZero, 2.0F, 0},
      {100.5F, kPlus, 102.0F, 0}, {199.5F, kZero, 200.0F, 23}, {150.0F, kMinus, 149.0F, 0}, {199.6F, kPlus, 1.0F, 0},
  };
  for (const bool onY : {false, true}) {
    for (const Case& c : cases) {
      FakeServices f;
      f.colourAt = [](Point) { return int16_t{0}; };
      Wanderer w;
      (onY ? w.y : w.x) = c.position;
      // The other axis steps from 100 to 99, which never pauses.
      if (onY) {
        // The x step is drawn before the y step, so the draw under test goes second here and first
        // in the other branch.
        queueTry(f, kMinus, c.step);
      } else {
        queueTry(f, c.step, kMinus);
      }
      w.step(f);
      const auto look = f.named("pointColour");
      ASSERT_EQ(look.size(), 1U);
      const float expectedX = onY ? 99.0F : c.candidate;
      const float expectedY = onY ? c.candidate : 99.0F;
      EXPECT_EQ(look[0].arg(0), expectedX) << (onY ? "y " : "x ") << c.position;
      EXPECT_EQ(look[0].arg(1), expectedY) << (onY ? "y " : "x ") << c.position;
      EXPECT_EQ(tonesBefore(f, "pointColour"), c.pauses) << (onY ? "y " : "x ") << c.position;
      // The total equals the count before the look, so no such pause follows the move.
      EXPECT_EQ(f.countLines("tone 32000 0.1"), c.pauses);
    }
  }
}

TEST(WanderStep, BothAxesWrapXFirst) {
  FakeServices f;
  Wanderer w;
  w.x = 1.0F;
  w.y = 1.0F;
  queueTry(f, kMinus, kMinus);
  w.step(f);
  // On both axes 1 - 1 = 0 wraps to 200, at 23 pauses each.
  EXPECT_EQ(tonesBefore(f, "pointColour"), 46U);
  EXPECT_EQ(f.named("pointColour")[0].line, "pointColour 200 200 -> 0");
}

TEST(WanderStep, BothStepsZeroIsANewTryNotABump) {
  FakeServices f;
  Wanderer w;
  queueTry(f, kZero, kZero);
  queueTry(f, kZero, kZero);
  queueTry(f, kPlus, kZero);
  w.step(f);
  // Three tries take three draws each, yet only the third looks at a pixel: a try with no step
  // goes straight back to a new flash roll.
  EXPECT_EQ(f.sequence(), "random random random random random random random random random pointColour plot plot");
  EXPECT_EQ(w.x, 101.0F);
  EXPECT_EQ(f.count("tone"), 0U);
}

TEST(WanderStep, FlashEventSequence) {
  FakeServices f;
  Wanderer w;
  w.spreadX = 2;
  w.spreadY = 3;
  f.queue({0.07F, 0.5F, 0.1F, 0.5F, 0.99F});  // the roll, 3 flashes, their colours
  // 0.9 gives +1 only with spread 3; with the old x spread of 2 it would give 0. The expected move
  // to 101 thus shows that the exchange comes before the steps are drawn.
  f.queue({0.9F, 0.0F});                      // steps with the spreads exchanged: +1, -1
  w.step(f);
  std::vector<std::string> expected = {"random -> 0.07", "random -> 0.5"};
  for (const char* colour : {"0.1", "0.5", "0.99"}) {
    const std::string c = colour;
    // The attribute is the draw times 63, rounded: 6.3 gives 6, 31.5 gives 32 and 62.37 gives 62.
    const std::string attr7 = c == "0.1" ? "6" : c == "0.5" ? "32" : "62";
    for (const std::string& line : {std::string("setPalette 8 63"), "random -> " + c, "setPalette 7 " + attr7,
                                    std::string("setPalette 8 56"), std::string("setPalette 7 7")}) {
      expected.push_back(line);
    }
  }
  // The 14 pauses come once per event, after its last flash, not once per flash.
  for (int i = 0; i < 14; ++i) expected.emplace_back("tone 32000 0.1");
  for (const char* line : {"setPalette 8 0", "setPalette 7 7", "random -> 0.9", "random -> 0",
                           "pointColour 101 99 -> 0", "plot 100 100 0", "plot 101 99 14"}) {
    expected.emplace_back(line);
  }
  EXPECT_EQ(f.lines(), expected);
  EXPECT_EQ(w.spreadX, 3);
  EXPECT_EQ(w.spreadY, 2);
}

TEST(WanderStep, FlashRollAndCount) {
  struct Case {
    float roll;
    float count;
    size_t flashes;  // 0: no event
  };
  // The single nearest 0.08 lies just below it: floor(7.9999998) is 7, so it fires.
  for (const Case c : {Case{0.06F, 0, 0}, Case{0.081F, 0, 0}, Case{0.08F, 0.0F, 1}, Case{0.0799F, 0.0F, 1},
                       Case{0.07F, 0.99F, 4}, Case{0.07F, 0.25F, 2}}) {
    FakeServices f;
    Wanderer w;
    f.queue({c.roll});
    if (c.flashes > 0) {
      f.queue({c.count});
      for (size_t i = 0; i < c.flashes; ++i) f.queue({0.3F});
    }
    f.queue({kMinus, kZero});
    w.step(f);
    EXPECT_EQ(f.countLines("setPalette 8 63"), c.flashes) << c.roll << " " << c.count;
    EXPECT_EQ(f.countLines("setPalette 8 0"), c.flashes > 0 ? 1U : 0U);
    // An empty queue shows that a roll that misses takes no draw for a count or a colour.
    EXPECT_EQ(f.randoms.size(), 0U);
  }
}

TEST(WanderStep, FlashCanFireTwiceInOneCallSwappingBack) {
  FakeServices f;
  Wanderer w;
  w.spreadX = 2;
  w.spreadY = 3;
  // With spreads 3 and 2, a draw of 0.5 gives floor(1.5) - 1 and floor(1.0) - 1, both 0. The call
  // therefore tries again and rolls for a flash anew.
  f.queue({0.07F, 0.0F, 0.3F, kZero, kZero});  // flash, spreads now 3 and 2: both steps 0
  f.queue({0.07F, 0.0F, 0.3F, 0.0F, kZero});   // flash again, spreads back: -1 and 0
  w.step(f);
  EXPECT_EQ(w.spreadX, 2);
  EXPECT_EQ(w.spreadY, 3);
  EXPECT_EQ(f.countLines("setPalette 8 0"), 2U);
  EXPECT_EQ(f.countLines("tone 32000 0.1"), 28U);
  EXPECT_EQ(w.x, 99.0F);
}

TEST(WanderStep, DotTouchesThrowMirroredSparklesInAlternatingColours) {
  FakeServices f;
  Wanderer w;
  looks(f, {7, 8});  // two dot touches, then a move
  queueTry(f, kMinus, kZero);
  // Five pairs of draws make five sparkles. The x offset is floor(r * 30) - 10, from -10 to 19,
  // and the y offset floor(r * 20) - 10, from -10 to 9. So 0.5 and 0.5 give (99 + 5, 100 + 0) =
  // (104, 100), and its mirror swaps the two coordinates.
  f.queue({0.0F, 0.0F, 0.999F, 0.999F, 0.5F, 0.5F, 0.0F, 0.999F, 0.999F, 0.0F});
  queueTry(f, kMinus, kZero);
  for (int i = 0; i < 10; ++i) f.queue({0.2F});
  queueTry(f, kMinus, kZero);
  w.step(f);

  const auto plots = f.named("plot");
  // Two touches of ten plots each, then the erase and the marker of the final move.
  ASSERT_EQ(plots.size(), 22U);
  // The candidate is (99, 100): sx from 89 to 118, sy from 90 to 109; each pair mirrored.
  const std::vector<std::string> firstTouch = {"plot 89 90 7",   "plot 90 89 7",   "plot 118 109 8", "plot 109 118 8",
                                               "plot 104 100 7", "plot 100 104 7", "plot 89 109 8",  "plot 109 89 8",
                                               "plot 118 90 7",  "plot 90 118 7"};
  for (size_t i = 0; i < firstTouch.size(); ++i) EXPECT_EQ(plots[i].line, firstTouch[i]) << i;
  // The colour goes on alternating across the call: the second touch starts with 8.
  for (size_t i = 10; i < 20; ++i) EXPECT_EQ(plots[i].arg(2), (i / 2) % 2 == 0 ? 7 : 8) << i;
  // Each touch adds 10 to the score.
  EXPECT_EQ(w.score, 1020);
  EXPECT_EQ(w.bumpCount, 0);  // dots are not counted as bumps into paint
  EXPECT_EQ(f.countLines("tone 32000 0.1"), 20U);
  // Per touch: the sparkles first, then the ten pauses, then the next try.
  const std::string touch =
      "random random plot plot random random plot plot random random plot plot random "
      "random plot plot random random plot plot tone tone tone tone tone tone tone "
      "tone tone tone";
  EXPECT_EQ(f.sequence(), "random random random pointColour " + touch + " random random random pointColour " + touch +
                              " random random random pointColour plot plot");

  // A new call starts the colours at 7 again.
  f.clearCalls();
  // The touched dot is 8 but the first sparkle must be 7: the sparkle colour follows its own
  // alternation, not the pixel that was hit.
  looks(f, {8});
  queueTry(f, kMinus, kZero);
  for (int i = 0; i < 10; ++i) f.queue({0.2F});
  queueTry(f, kMinus, kZero);
  w.step(f);
  EXPECT_EQ(f.named("plot")[0].arg(2), 7);
}

TEST(WanderStep, PaintedPixelsGetAWhiteMarkOrABurst) {
  struct Case {
    int16_t colour;
    int16_t bumpsBefore;
    bool burst;
    int16_t bumpsAfter;
  };
  // The count is tested before it is raised: 15 still gives a mark and becomes 16, while 16 or
  // more gives a burst and goes back to 0. Colour -1, off the screen, counts as paint.
  const Case cases[] = {{15, 0, false, 1}, {3, 15, false, 16}, {14, 16, true, 0},
                        {-1, 16, true, 0}, {-1, 2, false, 3},  {9, 200, true, 0}};
  for (const Case c : cases) {
    FakeServices f;
    Wanderer w;
    w.bumpCount = c.bumpsBefore;
    looks(f, {c.colour});
    queueTry(f, kMinus, kZero);
    if (c.burst) {
      f.queue({0.25F});                                   // the burst's angle step
      for (int i = 0; i < 101 + 2; ++i) f.queue({0.4F});  // its tones and two flickers
    }
    queueTry(f, kMinus, kZero);
    w.step(f);
    const std::string what = std::to_string(c.colour) + " after " + std::to_string(c.bumpsBefore);
    EXPECT_EQ(w.bumpCount, c.bumpsAfter) << what;
    EXPECT_EQ(f.randoms.size(), 0U) << what;
    if (c.burst) {
      // Straight from the look into the burst (its angle step); no mark, no mark's pauses.
      EXPECT_EQ(f.calls[4].line, "random -> 0.25") << what;
      EXPECT_EQ(f.countLines("tone 32000 0.5"), 0U) << what;
      // This point lies 10 beyond the candidate (99, 100) on both axes.
      EXPECT_EQ(f.countLines("floodFill 109 110 0 0"), 1U) << what;
      EXPECT_EQ(f.countLines("tone 32000 1"), 101U) << what;
      // A burst costs 100 points; a mark leaves the score alone.
      EXPECT_EQ(w.score, 900) << what;
    } else {
      EXPECT_EQ(f.countLines("plot 99 100 15"), 1U) << what;
      EXPECT_EQ(f.count("floodFill"), 0U);
      EXPECT_EQ(f.countLines("tone 32000 0.5"), 2U) << what;
      EXPECT_EQ(w.score, 1000) << what;
    }
    EXPECT_EQ(w.x, 99.0F);  // the second try moved
  }
}

TEST(WanderStep, OffTheScreenIsABumpOnTheRealScreen) {
  FakeServices f;
  f.keepScreen = true;
  f.screen.setWindow(0, 0, 200, 200, YAxis::Up);
  Wanderer w;
  w.x = 0.3F;
  queueTry(f, kMinus, kMinus);  // to (-1, 99): off the screen
  // A bump leaves the position alone, so this try starts from 0.3 again: 0.3 + 1 = 1.3 rounds to
  // 1. From -1 it would reach 0 and wrap to 200.
  queueTry(f, kPlus, kMinus);   // to (1, 99)
  w.step(f);
  EXPECT_EQ(f.named("pointColour")[0].line, "pointColour -1 99 -> -1");
  EXPECT_EQ(f.countLines("plot -1 99 15"), 1U);
  EXPECT_EQ(w.bumpCount, 1);
  EXPECT_EQ(w.x, 1.0F);
  EXPECT_EQ(f.screen.pointColour(Point(1, 99)), 14);
}

TEST(WanderStep, The13thBumpOfACallTraps) {
  struct Case {
    const char* what;
    std::vector<int16_t> colours;  // then 0
    int16_t bumpsBefore;
    bool trapped;
    int16_t scoreAfter;
  };
  const std::vector<int16_t> twelve(12, 15);
  std::vector<int16_t> thirteen(13, 15);
  const std::vector<int16_t> dots(13, 8);
  // Four dots add 40. Of the nine painted pixels the first two raise the bump count from 14 to 16
  // and the third bursts, for -100 and a count of 0. The other six stay below the limit, so there
  // is one burst, and it counts as one of the 13 tries.
  const std::vector<int16_t> mixed = {7, 15, 8, 15, 15, 4, 7, 15, 15, 15, 8, 15, 15};
  const Case cases[] = {
      {"13 marks", thirteen, 0, true, 1000},
      {"12 marks, then a move", twelve, 0, false, 1000},
      {"13 dots", dots, 0, true, 1130},
      {"dots, marks and a burst", mixed, 14, true, 1000 + 40 - 100},
  };
  for (const Case& c : cases) {
    FakeServices f;
    Wanderer w;
    w.bumpCount = c.bumpsBefore;
    looks(f, c.colours);
    // Every draw 0.2: no flash (20), steps floor(0.6) - 1 = -1 on both axes; sparkles, burst.
    f.randomSource = [] { return 0.2F; };
    w.step(f);
    EXPECT_EQ(w.trapped, c.trapped ? 1 : 0) << c.what;
    EXPECT_EQ(w.score, c.scoreAfter) << c.what;
    if (c.trapped) {
      // Being trapped leaves the position as it was, since no try ended in a move, and clears the
      // bump count.
      EXPECT_EQ(w.x, 100.0F) << c.what;
      EXPECT_EQ(w.y, 100.0F) << c.what;
      EXPECT_EQ(w.bumpCount, 0) << c.what;
      EXPECT_EQ(f.count("pointColour"), 13U) << c.what;
      const auto& calls = f.calls;
      const size_t erase = f.find("plot 100 100 0");
      ASSERT_NE(erase, FakeServices::npos) << c.what;
      EXPECT_EQ(calls[erase + 1].line, "drawCircle 100 100 1 8") << c.what;
      // After the erase and the circle come 50 pauses and nothing else.
      EXPECT_EQ(calls.size(), erase + 2 + 50) << c.what;
      for (size_t i = erase + 2; i < calls.size(); ++i) EXPECT_EQ(calls[i].line, "tone 32000 0.1");
    } else {
      EXPECT_EQ(w.x, 99.0F) << c.what;
      EXPECT_EQ(f.count("drawCircle"), 0U) << c.what;
      EXPECT_EQ(w.bumpCount, 12) << c.what;
    }
  }
}

TEST(WanderStep, TriesWithoutAStepDoNotCountTowardsTheTrap) {
  FakeServices f;
  Wanderer w;
  looks(f, std::vector<int16_t>(12, 15));
  // If tries without a step counted, the 13th try would trap the wanderer after only six bumps.
  for (int i = 0; i < 12; ++i) {
    queueTry(f, kZero, kZero);   // no step
    queueTry(f, kMinus, kZero);  // a bump
  }
  queueTry(f, kZero, kZero);
  queueTry(f, kMinus, kZero);  // the move
  w.step(f);
  EXPECT_EQ(w.trapped, 0);
  EXPECT_EQ(w.x, 99.0F);
  EXPECT_EQ(f.count("pointColour"), 13U);
  EXPECT_EQ(f.randoms.size(), 0U);
}

// ---- the trap reaction ----

struct Reaction {
  float x = 100.0F;
  float y = 100.0F;
  // A score of 0 is below the swirl's threshold, so tests that leave it alone need no swirl draws.
  int16_t score = 0;
  void run(FakeServices& f) { TrapReaction(f, x, y, score); }
};

// The flickers' three draws and the new spot's two are queued separately and are not part of this
// sum of 1206.
constexpr int kSwirlDraws = 3 + 101 + 100 + 2 + 2 * 500;

TEST(TrapReaction, TheSwirlRunsOnlyAbove10000) {
  struct Case {
    int16_t score;
    bool swirl;
    int16_t after;
  };
  // The threshold is strict: 10000 does nothing, and 10001 runs the swirl and pays 3000, leaving
  // 7001.
  for (const Case c : {Case{10000, false, 10000}, Case{10001, true, 7001}, Case{-20000, false, -20000},
                       Case{32767, true, 29767}, Case{0, false, 0}}) {
    FakeServices f;
    Reaction r;
    r.score = c.score;
    f.queue({0.1F, 0.2F, 0.3F});
    if (c.swirl) f.queue(std::vector<float>(kSwirlDraws, 0.5F));
    f.queue({0.25F, 0.75F});
    r.run(f);
    EXPECT_EQ(r.score, c.after) << c.score;
    EXPECT_EQ(f.randoms.size(), 0U) << c.score;
    // The new spot takes one look in either case; the swirl adds 500.
    EXPECT_EQ(f.count("pointColour"), c.swirl ? 501U : 1U) << c.score;
    if (c.swirl) {
      // Right after the flickers the ring's centre is filled, then the swirl draws.
      EXPECT_EQ(f.calls[9].line, "plot 100 100 8");
      EXPECT_EQ(f.calls[10].name, "random");
    } else {
      EXPECT_EQ(f.countLines("plot 100 100 8"), 0U) << c.score;
    }
    // The new spot is the draw times 200: 0.25 gives 50 and 0.75 gives 150.
    EXPECT_EQ(r.x, 50.0F);
    EXPECT_EQ(r.y, 150.0F);
  }
}

TEST(TrapReaction, FlickersThreeTimesBackToBlack) {
  FakeServices f;
  Reaction r;
  f.queue({0.0F, 0.5F, 0.999F, 0.1F, 0.1F});
  r.run(f);
  // Each flicker sets palette entry 0 to its draw times 63, rounded, and then back to 0 before the
  // next draw, so the background ends black.
  const std::vector<std::string> expected = {
      "random -> 0",    "setPalette 0 0",         "setPalette 0 0",  "random -> 0.5",  "setPalette 0 32",
      "setPalette 0 0", "random -> 0.999",        "setPalette 0 63", "setPalette 0 0", "random -> 0.1",
      "random -> 0.1",  "pointColour 20 20 -> 0", "plot 20 20 14"};
  EXPECT_EQ(f.lines(), expected);
}

TEST(TrapReaction, TheNewSpotIsKeptUnroundedAndAPaintedSpotMovesTheMarker) {
  struct Case {
    int16_t colour;
    bool offset;
  };
  for (const Case c : {Case{0, false}, Case{15, true}, Case{8, true}, Case{-1, true}}) {
    FakeServices f;
    f.colourAt = [&c](Point) { return c.colour; };
    Reaction r;
    // 0.123 gives about 24.6, which must not become 25. 0.9996 gives about 199.92, so an offset
    // marker lies beyond 200 and is neither wrapped nor clamped.
    f.queue({0.1F, 0.1F, 0.1F, 0.123F, 0.9996F});
    r.run(f);
    // A single times 200 fits a double exactly, so the cast is the only rounding and the exact
    // comparison below can hold.
    const auto x = static_cast<float>(static_cast<double>(0.123F) * 200.0);
    const auto y = static_cast<float>(static_cast<double>(0.9996F) * 200.0);
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    const auto marker = f.named("plot");
    ASSERT_EQ(marker.size(), 1U);
    // Only the marker moves by 1 on both axes; the stored spot checked above stays where it was
    // drawn.
    EXPECT_EQ(marker[0].arg(0), c.offset ? static_cast<float>(static_cast<double>(x) + 1.0) : x) << c.colour;
    EXPECT_EQ(marker[0].arg(1), c.offset ? static_cast<float>(static_cast<double>(y) + 1.0) : y) << c.colour;
    EXPECT_EQ(marker[0].arg(2), 14);
  }
}

}  // namespace
}  // namespace vesmar
