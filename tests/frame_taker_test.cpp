// SPDX-License-Identifier: GPL-2.0-or-later
// The window's frames from the show's screen: what each is stamped with, and that a flash (an
// entry set and undone at once) is on screen a whole refresh at its moment wherever the main
// thread takes a frame around its two calls, on time or behind.
#include "frontends/sdl/frame_taker.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "frontends/sdl/frame_pacer.h"

namespace vesmar {
namespace {

constexpr double kRefresh = 1.0 / 60.0;
constexpr double kDelay = 0.2;  // from a moment to its sound being heard

// One of the show's calls on the screen, at a time of its clock.
struct Call {
  double at;
  std::function<void(Screen&)> change;
};

void plot(Screen& s, int x) { s.plot(Point(static_cast<int16_t>(x), int16_t{10}), 15); }

// A burst's first pass: its drawing, the background flash, the drawing of the next pass.
std::vector<Call> burst(int colour) {
  return {
      {1.0000, [](Screen& s) { plot(s, 1); }},
      {1.0001, [](Screen& s) { plot(s, 2); }},
      {1.0002, [colour](Screen& s) { s.setPalette(0, colour); }},
      {1.0003, [](Screen& s) { s.setPalette(0, 0); }},
      {1.0604, [](Screen& s) { plot(s, 3); }},
  };
}

struct Taken {
  FrameTaker::Taken stamp;
  int background;  // the display colour attribute 0 shows in the frame
};

// The show makes its calls; the main thread takes a frame after `takeAfter` of them, then
// frames as the window does: whenever told of a change, and once more after a frame that asks
// for a follow-up.
std::vector<Taken> takeFrames(const std::vector<Call>& calls, size_t takeAfter) {
  Screen screen;
  FrameTaker taker;
  Frame frame;
  std::vector<Taken> frames;
  bool want = false;
  double clock = 0.0;
  const auto take = [&] {
    const FrameTaker::Taken t = taker.take(screen, frame);
    frames.push_back({t, frame.palette[0]});
    want = t.followUp;
  };
  take();  // the black screen before the show
  for (size_t i = 0; i <= calls.size(); ++i) {
    if (i == takeAfter) take();
    if (i == calls.size()) break;
    clock = calls[i].at;
    calls[i].change(screen);
    want = taker.changed(screen, [&] { return clock; }) || want;
    // The pass's calls come in a burst; the main thread comes to the next pass's change
    // before it is made.
    if (i + 2 == calls.size()) {
      while (want) take();
    }
  }
  while (want) take();
  return frames;
}

struct Shown {
  double at;
  int background;
};

// The window's pacing of those frames from `start` on, a tenth of a millisecond at a time.
std::vector<Shown> present(const std::vector<Taken>& frames, double start) {
  FramePacer pacer(kRefresh);
  std::vector<FramePacer::Waiting> waiting;
  std::vector<int> colours;
  for (const Taken& f : frames) {
    waiting.push_back({f.stamp.moment + kDelay, f.stamp.hold});
    colours.push_back(f.background);
  }
  std::vector<Shown> shown;
  for (int tick = 0; !waiting.empty() && tick < 20000; ++tick) {
    const double now = start + tick * 1e-4;
    const FramePacer::Decision d = pacer.decide(waiting.data(), waiting.size(), now);
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(d.drop));
    colours.erase(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(d.drop));
    if (!d.present) continue;
    shown.push_back({now, colours.front()});
    pacer.presented(now, waiting.front().flash);
    waiting.erase(waiting.begin());
    colours.erase(colours.begin());
  }
  return shown;
}

TEST(FrameTaker, AFlashIsSeenARefreshAtItsMomentWhereverAFrameIsTakenAroundIt) {
  constexpr int kColour = 28;
  const std::vector<Call> calls = burst(kColour);
  const double flashAt = calls[2].at;
  // On time, and behind: the window held up until every frame is due.
  for (const double start : {0.0, flashAt + kDelay + 0.05}) {
    for (size_t takeAfter = 0; takeAfter <= calls.size(); ++takeAfter) {
      SCOPED_TRACE("frame taken after call " + std::to_string(takeAfter) + ", window from " + std::to_string(start));
      const std::vector<Shown> shown = present(takeFrames(calls, takeAfter), start);
      size_t k = 0;
      while (k < shown.size() && shown[k].background != kColour) ++k;
      ASSERT_LT(k, shown.size()) << "the flash never shown";
      ASSERT_LT(k + 1, shown.size());
      EXPECT_EQ(shown[k + 1].background, 0);
      EXPECT_GE(shown[k + 1].at - shown[k].at, 0.95 * kRefresh) << "the flash not on screen a refresh";
      if (start == 0.0) {
        EXPECT_NEAR(shown[k].at, flashAt + kDelay, 0.001) << "the flash not at its moment";
      }
    }
  }
}

// What a frame is stamped with, from the changes it holds.
TEST(FrameTaker, FramesShowAtTheMomentOfTheirFirstChangeOrTheirFirstPaletteChange) {
  struct Case {
    const char* name;
    std::vector<Call> calls;  // before the frame is taken
    double moment;
    bool hold;
    bool followUp;
  };
  const std::vector<Case> cases = {
      {"the first change",
       {{1.0, [](Screen& s) { plot(s, 1); }}, {1.5, [](Screen& s) { plot(s, 2); }}},
       1.0,
       false,
       false},
      {"a palette change that stays",
       {{1.0, [](Screen& s) { plot(s, 1); }}, {1.2, [](Screen& s) { s.setPalette(3, 9); }}},
       1.2,
       true,
       false},
      {"a flash latched, undone already",
       {{1.0, [](Screen& s) { plot(s, 1); }},
        {1.2, [](Screen& s) { s.setPalette(0, 9); }},
        {1.3, [](Screen& s) { s.setPalette(0, 0); }}},
       1.2,
       true,
       true},
      {"a palette entry set to what it is", {{1.0, [](Screen& s) { s.setPalette(1, 1); }}}, 1.0, false, false},
      {"nothing changed: the moment of the frame before", {}, 0.5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    FrameTaker taker;
    Frame frame;
    double clock = 0.5;
    plot(screen, 0);
    taker.changed(screen, [&] { return clock; });
    taker.take(screen, frame);
    for (const Call& call : c.calls) {
      clock = call.at;
      call.change(screen);
      taker.changed(screen, [&] { return clock; });
    }
    const FrameTaker::Taken t = taker.take(screen, frame);
    EXPECT_DOUBLE_EQ(t.moment, c.moment);
    EXPECT_EQ(t.hold, c.hold);
    EXPECT_EQ(t.followUp, c.followUp);
  }
}

TEST(FrameTaker, OnlyTheFirstChangeTellsAndNoFrameShowsBeforeTheOneBefore) {
  Screen screen;
  FrameTaker taker;
  Frame frame;
  double clock = 2.0;
  const auto now = [&] { return clock; };
  plot(screen, 1);
  EXPECT_TRUE(taker.changed(screen, now));
  plot(screen, 2);
  EXPECT_FALSE(taker.changed(screen, now));
  EXPECT_DOUBLE_EQ(taker.take(screen, frame).moment, 2.0);
  // A clock read late for a change made before: the frames do not go back.
  clock = 1.5;
  plot(screen, 3);
  EXPECT_TRUE(taker.changed(screen, now));
  EXPECT_DOUBLE_EQ(taker.take(screen, frame).moment, 2.0);
}

}  // namespace
}  // namespace vesmar
