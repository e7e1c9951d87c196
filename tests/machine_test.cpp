// SPDX-License-Identifier: GPL-2.0-or-later
// The services' timing and keyboard rules, on a port whose clock only moves when asked.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "services/machine.h"

namespace vesmar {
namespace {

// A port that records what it is asked to do. Waits advance the clock to their end unless a
// scripted key goes down first; `lateness` makes every wait wake up that much late, as a busy
// machine would.
class ScriptedPort : public Port {
 public:
  double clock = 100.0;
  double lateness = 0.0;
  double grace = 0.0;
  std::vector<ToneEvent> tones;
  std::vector<double> keyDowns;  // times at which a key goes down
  std::deque<std::string> buffer;
  int idles = 0;
  int stops = 0;

  double now() override { return clock; }
  double secondsSinceMidnight() override { return 45296.127; }
  bool waitUntil(double until, bool wakeOnKeyDown) override {
    for (auto it = keyDowns.begin(); it != keyDowns.end(); ++it) {
      if (*it >= clock && *it <= until) {
        clock = *it;
        buffer.push_back("k");
        keyDowns.erase(it);
        if (wakeOnKeyDown) return true;
        break;
      }
    }
    if (std::isinf(until)) throw ShowStopped{};  // nothing more would ever happen
    clock = std::max(clock, until + lateness);
    return false;
  }
  bool takeKey(std::string& key) override {
    if (buffer.empty()) return false;
    key = buffer.front();
    buffer.pop_front();
    return true;
  }
  void idle() override { ++idles; }
  void playTone(const ToneEvent& t) override { tones.push_back(t); }
  void stopSound() override { ++stops; }
  double toneChainGrace() const override { return grace; }
  void screenChanged() override {}
};

TEST(Tones, ForegroundRuleStartsEachToneWhereTheLastEnds) {
  ScriptedPort port;
  Machine m(port);
  m.tone(440, 1.0F);
  EXPECT_DOUBLE_EQ(port.clock, 100.0);  // returns while it sounds
  port.clock += 0.01;                   // the show draws for a while
  m.tone(32000, 2.0F);
  ASSERT_EQ(port.tones.size(), 2U);
  EXPECT_DOUBLE_EQ(port.tones[0].start, 100.0);
  EXPECT_NEAR(port.tones[0].duration, 1.0 / 18.2, 1e-12);
  EXPECT_NEAR(port.tones[1].start, 100.0 + 1.0 / 18.2, 1e-12);
  EXPECT_NEAR(m.toneBusyUntil(), 100.0 + 3.0 / 18.2, 1e-12);
  // A tone asked for after the speaker fell silent starts at once.
  port.clock = 200.0;
  m.tone(100, 0.5F);
  EXPECT_DOUBLE_EQ(port.tones.back().start, 200.0);
  // So does one asked for only just after, unless the port allows a grace.
  const double end = 200.0 + 0.5 / 18.2;
  port.clock = end + 0.01;
  m.tone(100, 0.5F);
  EXPECT_DOUBLE_EQ(port.tones.back().start, end + 0.01);
}

TEST(Tones, WithinThePortsGraceALateToneFollowsOn) {
  ScriptedPort port;
  port.grace = 0.05;
  Machine m(port);
  m.tone(100, 0.5F);
  const double length = 0.5 / 18.2;
  // Asked for by a show held up for a moment: it starts where the last one ended.
  port.clock = 100.0 + length + 0.04;
  m.tone(100, 0.5F);
  EXPECT_DOUBLE_EQ(port.tones.back().start, 100.0 + length);
  // Asked for later than the grace: it starts when asked.
  port.clock = 100.0 + 2 * length + 0.06;
  m.tone(100, 0.5F);
  EXPECT_DOUBLE_EQ(port.tones.back().start, 100.0 + 2 * length + 0.06);
}

TEST(Tones, LateWakeUpsDoNotDrift) {
  ScriptedPort port;
  port.lateness = 0.002;  // every wait wakes 2 ms late
  Machine m(port);
  for (int i = 0; i < 1000; ++i) m.tone(32000, 0.1F);
  const double tick = static_cast<double>(0.1F) / 18.2;
  EXPECT_NEAR(port.tones.back().start, 100.0 + 999 * tick, 1e-9);
  EXPECT_NEAR(m.toneBusyUntil() - 100.0, 1000 * tick, 1e-9);  // 1000 x 5.4945 ms
}

TEST(Tones, OutOfRangeRequestsAreIgnored) {
  ScriptedPort port;
  Machine m(port);
  m.tone(36, 1.0F);
  m.tone(440, -1.0F);
  m.tone(440, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(port.tones.empty());
}

TEST(Sleep, TicksFollowEighteenNPlusAFifth) {
  struct Case {
    int32_t n;
    double ticks;
  };
  for (const Case c : {Case{1, 18}, Case{2, 36}, Case{3, 55}, Case{5, 91}, Case{10, 182}, Case{-5, -91}}) {
    EXPECT_DOUBLE_EQ(sleepTicks(c.n), c.ticks) << c.n;
  }
  ScriptedPort port;
  Machine m(port);
  m.sleepSeconds(2);
  EXPECT_NEAR(port.clock - 100.0, 36.0 / 18.2, 1e-12);
}

TEST(Sleep, KeyGoingDownEndsItAndStaysInTheBuffer) {
  ScriptedPort port;
  Machine m(port);
  port.keyDowns = {100.5};
  m.sleepSeconds(2);
  EXPECT_DOUBLE_EQ(port.clock, 100.5);
  EXPECT_EQ(m.pollKey(), "k");
  EXPECT_EQ(m.pollKey(), "");
}

TEST(Sleep, AKeyAlreadyWaitingDoesNotEndIt) {
  ScriptedPort port;
  Machine m(port);
  port.buffer.push_back("x");
  m.sleepSeconds(2);
  EXPECT_NEAR(port.clock - 100.0, 36.0 / 18.2, 1e-12);
  EXPECT_EQ(m.pollKey(), "x");
}

TEST(Sleep, ZeroWaitsForAKey) {
  ScriptedPort port;
  Machine m(port);
  port.keyDowns = {150.0};
  m.sleepSeconds(0);
  EXPECT_DOUBLE_EQ(port.clock, 150.0);
}

TEST(Keys, OnlyARunOfEmptyPollsRests) {
  ScriptedPort port;
  Machine m(port);
  m.pollKey();
  m.pollKey();
  EXPECT_EQ(port.idles, 0);  // the key-buffer flush makes two in a row at most
  m.pollKey();
  m.pollKey();
  EXPECT_EQ(port.idles, 2);
  m.plot({int16_t{1}, int16_t{1}}, 3);  // anything in between starts a new run
  m.pollKey();
  EXPECT_EQ(port.idles, 2);
}

// A time given in hundredths (typed, or a clock's) is those hundredths exactly; anything
// finer is cut off.
TEST(Clock, TimerHundredthsAreTheOnesTyped) {
  struct Case {
    double seconds;
    int64_t hundredths;
  };
  const Case cases[] = {
      {0.0, 0},     {1.13, 113},        {34103.52, 3410352}, {0.29, 29},    {45296.127, 4529612},
      {1.125, 112}, {43200.0, 4320000}, {86399.99, 8639999}, {0.009999, 0}, {std::nextafter(1.13, 0.0), 112},
  };
  for (const Case& c : cases) EXPECT_EQ(timerHundredths(c.seconds), c.hundredths) << c.seconds;
  // Every time typed to the hundredth, all day long.
  for (int64_t n = 0; n < 8640000; ++n) {
    ASSERT_EQ(timerHundredths(static_cast<double>(n) / 100.0), n);
  }
}

TEST(Clock, TimerIsInHundredthsAndSeedsTheSequence) {
  ScriptedPort port;
  Machine a(port), b(port);
  EXPECT_FLOAT_EQ(a.timerSeconds(), 45296.12F);
  a.seedRandom(45296.12109375);
  b.seedRandom(45296.12109375);
  for (int i = 0; i < 1000; ++i) {
    const float r = a.random();
    ASSERT_GE(r, 0.0F);
    ASSERT_LT(r, 1.0F);
    ASSERT_EQ(r, b.random());
  }
  b.seedRandom(45296.13);
  int same = 0;
  for (int i = 0; i < 100; ++i) same += a.random() == b.random() ? 1 : 0;
  EXPECT_LT(same, 5);
}

TEST(End, EndShowStopsTheSoundAndUnwinds) {
  ScriptedPort port;
  Machine m(port);
  try {
    m.endShow(EndKind::DataFileFailed);
    FAIL();
  } catch (const ShowEnded& e) {
    EXPECT_EQ(e.kind, EndKind::DataFileFailed);
  }
  EXPECT_EQ(port.stops, 1);
}

}  // namespace
}  // namespace vesmar
