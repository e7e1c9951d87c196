// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The part of a live front-end's port that runs on the real clock: the steady clock and the
// local time of day, sleeps on a condition variable that a key going down or a stop request
// wakes, and the keyboard buffer. A front-end adds its screen and its speaker; a benchmark can
// use it as it stands.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "frontends/kit/local_clock.h"
#include "services/port.h"
#include "services/services.h"

namespace vesmar {

class RealTimePort : public Port {
 public:
  using Clock = std::chrono::steady_clock;

  // The keyboard buffer holds this many keys; more are dropped, as a full buffer does.
  static constexpr size_t kKeyBufferSize = 15;
  // How long the show's idle wait for a key sleeps at most. A key going down and a stop
  // request end the nap at once, so its length only sets how often an idle show wakes.
  static constexpr std::chrono::milliseconds kIdleNap{250};

  // `wallClock` reads the time of day (the system's wall clock unless a test gives another).
  explicit RealTimePort(WallClockRead wallClock = &WallClock::now) : origin_(Clock::now()), wallClock_(wallClock) {}

  // Where the port's timeline starts on the steady clock.
  Clock::time_point origin() const { return origin_; }

  double now() override { return std::chrono::duration<double>(Clock::now() - origin_).count(); }

  double secondsSinceMidnight() override { return localSecondsSinceMidnight(wallClock_); }

  bool waitUntil(double until, bool wakeOnKeyDown) override {
    std::unique_lock lock(mutex_);
    const uint64_t downs = keyDowns_;
    const auto woken = [&] { return stop_ || (wakeOnKeyDown && keyDowns_ != downs); };
    if (std::isinf(until) && until > 0) {
      wake_.wait(lock, woken);
    } else {
      const double left = until - now();
      if (left > 0) wake_.wait_for(lock, std::chrono::duration<double>(std::min(left, 1.0e7)), woken);
    }
    if (stop_) throw ShowStopped{};
    return wakeOnKeyDown && keyDowns_ != downs;
  }

  bool takeKey(std::string& key) override {
    std::lock_guard lock(mutex_);
    if (stop_) throw ShowStopped{};
    if (keys_.empty()) return false;
    key = std::move(keys_.front());
    keys_.pop_front();
    return true;
  }

  void idle() override {
    std::unique_lock lock(mutex_);
    const uint64_t downs = keyDowns_;
    wake_.wait_for(lock, kIdleNap, [&] { return stop_ || keyDowns_ != downs || !keys_.empty(); });
    if (stop_) throw ShowStopped{};
  }

  void playTone(const ToneEvent&) override {}
  void stopSound() override {}
  void screenChanged() override {}

  // From the thread that reads the keyboard: a key went down.
  void keyDown(std::string text) {
    {
      std::lock_guard lock(mutex_);
      if (keys_.size() < kKeyBufferSize) keys_.push_back(std::move(text));
      ++keyDowns_;
    }
    wake_.notify_all();
  }

  // From any thread: the show is to stop at its next wait, poll or drawing.
  void requestStop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      stopping_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
  }

  // Cheap enough to ask on every drawing call.
  bool stopRequested() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  const Clock::time_point origin_;
  const WallClockRead wallClock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> keys_;
  uint64_t keyDowns_ = 0;
  bool stop_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace vesmar
