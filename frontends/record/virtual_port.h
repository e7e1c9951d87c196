// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The recorder's port: a virtual clock that only waits advance, keys from a schedule, and hooks
// for the speaker and the frames. Nothing here waits for real.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "services/port.h"

namespace vesmar::record {

// Why the recording stopped short of a show end.
enum class StopReason { None, CallLimit, TimeLimit, WaitsForKey, SleepsForever };

struct KeySchedule {
  std::vector<uint64_t> atPoll;   // a key waits just before the N-th pollKey (from 1)
  std::vector<double> atSeconds;  // a key goes down S virtual seconds after the start
};

class VirtualPort final : public Port {
 public:
  // `startSeconds`: seconds since midnight when the virtual clock starts; `until`: the virtual
  // time at which the recording is cut (+infinity for none).
  VirtualPort(double startSeconds, KeySchedule keys, double until);

  double now() override { return now_; }
  double secondsSinceMidnight() override;
  bool waitUntil(double until, bool wakeOnKeyDown) override;
  bool takeKey(std::string& key) override;
  void idle() override;
  void playTone(const ToneEvent& tone) override;
  void stopSound() override;
  void screenChanged() override {}

  // Called with the virtual times just before and after every advance of the clock.
  std::function<void(double from, double to)> onAdvance;
  std::function<void(const ToneEvent&)> onTone;
  std::function<void(double at)> onStopSound;
  // Called when the show waits for a key that will never come; it should stop the show at its
  // next call (the wait's own poll lines are then all written).
  std::function<void()> onIdleForever;

  // A key that goes down `seconds` after the start, for a caller that learns of its keys while
  // the show runs (and holds the show between two waits): it must not lie before now().
  void keyAt(double seconds);

  StopReason stopReason() const { return stopReason_; }
  void setStopReason(StopReason reason) { stopReason_ = reason; }
  uint64_t polls() const { return polls_; }

 private:
  void advanceTo(double to);
  bool pollKeyStillToCome() const;

  double start_;
  double now_ = 0.0;
  double until_;
  std::vector<uint64_t> atPoll_;  // sorted
  std::deque<double> atSeconds_;  // sorted, those not yet gone down
  size_t nextAtPoll_ = 0;
  std::deque<std::string> buffer_;
  uint64_t polls_ = 0;
  StopReason stopReason_ = StopReason::None;
};

}  // namespace vesmar::record
