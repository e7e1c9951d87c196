// SPDX-License-Identifier: GPL-2.0-or-later
// The window's ring of frames waiting for their sound: in order, never more than it holds,
// and showing one hands its buffer back without a copy; and when they are shown.
#include "frontends/sdl/frame_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "frontends/sdl/frame_pacer.h"

namespace vesmar {
namespace {

using Clock = FrameQueue::Clock;

TEST(FrameQueue, FramesComeOutInOrderWithTheirTimes) {
  FrameQueue queue;
  EXPECT_TRUE(queue.empty());
  const Clock::time_point t0{};
  for (int i = 0; i < 3; ++i) {
    queue.next().pixels[0] = static_cast<uint8_t>(i + 1);
    queue.push(t0 + std::chrono::milliseconds(i), i == 1);
  }
  Frame shown;
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.moment(), t0 + std::chrono::milliseconds(i));
    EXPECT_EQ(queue.flash(), i == 1);
    queue.pop(shown);
    EXPECT_EQ(shown.pixels[0], i + 1);
  }
  EXPECT_TRUE(queue.empty());
}

TEST(FrameQueue, HoldsItsCapacityAndReusesBuffers) {
  FrameQueue queue;
  const Clock::time_point t0{};
  for (size_t i = 0; i < FrameQueue::kCapacity; ++i) {
    ASSERT_FALSE(queue.full());
    queue.push(t0, false);
  }
  EXPECT_TRUE(queue.full());
  Frame shown;
  const uint8_t* buffer = shown.pixels.data();
  queue.pop(shown);
  EXPECT_FALSE(queue.full());
  // The buffer given back is the next free slot: taking a frame allocates nothing.
  EXPECT_EQ(queue.next().pixels.data(), buffer);
  EXPECT_EQ(shown.pixels.size(), static_cast<size_t>(kScreenWidth * kScreenHeight));
}

// The window's pacing: frames shown when their sound is heard, a flash a whole refresh on screen,
// frames that fell behind left out unless they hold a flash.
TEST(FramePacer, ShowsEachFrameWhenDueAndEveryFlashForARefresh) {
  constexpr double kRefresh = 1.0 / 60.0;
  using W = FramePacer::Waiting;
  struct Case {
    const char* name;
    std::vector<W> waiting;
    double now;
    bool lastWasFlash;  // the frame on show, presented at 0, holds a flash
    size_t drop;
    bool present;
    double wake;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"nothing waiting", {}, 0.5, false, 0, false, inf},
      {"not due yet", {{0.2, false}}, 0.1, false, 0, false, 0.2 - FramePacer::kEarly},
      {"due within the wake-up's rounding", {{0.2, false}}, 0.2 - FramePacer::kEarly, false, 0, true, 0},
      {"due", {{0.2, false}}, 0.2, false, 0, true, 0},
      {"due at once after an ordinary frame", {{0.001, false}}, 0.001, false, 0, true, 0},
      {"after a flash, not before a refresh", {{0.001, false}}, 0.001, true, 0, false, 0.95 * kRefresh},
      {"after a flash, a refresh later", {{0.001, false}}, kRefresh, true, 0, true, 0},
      {"behind: the newest due", {{0.1, false}, {0.11, false}, {0.12, false}, {0.5, false}}, 0.2, false, 2, true, 0},
      {"behind: never past a flash", {{0.1, false}, {0.11, true}, {0.12, false}}, 0.2, false, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacer pacer(kRefresh);
    pacer.presented(0.0, c.lastWasFlash);
    const FramePacer::Decision d = pacer.decide(c.waiting.data(), c.waiting.size(), c.now);
    EXPECT_EQ(d.drop, c.drop);
    EXPECT_EQ(d.present, c.present);
    if (!c.present) {
      EXPECT_DOUBLE_EQ(d.wake, c.wake);
    }
  }
}

// A flash and its undoing taken a moment apart, both due at once (the window was held up): the
// flash is on screen a whole refresh, then the undoing.
TEST(FramePacer, AFlashCaughtUpWithIsStillSeen) {
  constexpr double kRefresh = 1.0 / 60.0;
  FramePacer pacer(kRefresh);
  std::vector<FramePacer::Waiting> waiting = {{0.10, false}, {0.10, true}, {0.10, false}};
  std::vector<std::pair<double, bool>> shown;
  for (double now = 0.2; now < 0.3 && !waiting.empty(); now += 0.001) {
    const FramePacer::Decision d = pacer.decide(waiting.data(), waiting.size(), now);
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(d.drop));
    if (!d.present) continue;
    shown.emplace_back(now, waiting.front().flash);
    pacer.presented(now, waiting.front().flash);
    waiting.erase(waiting.begin());
  }
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_TRUE(shown[0].second);
  EXPECT_GE(shown[1].first - shown[0].first, 0.95 * kRefresh);
}

}  // namespace
}  // namespace vesmar
