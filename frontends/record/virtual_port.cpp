// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/record/virtual_port.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "services/services.h"

namespace vesmar::record {

VirtualPort::VirtualPort(double startSeconds, KeySchedule keys, double until)
    : start_(startSeconds), until_(until), atPoll_(std::move(keys.atPoll)) {
  std::sort(atPoll_.begin(), atPoll_.end());
  std::sort(keys.atSeconds.begin(), keys.atSeconds.end());
  atSeconds_.assign(keys.atSeconds.begin(), keys.atSeconds.end());
}

double VirtualPort::secondsSinceMidnight() {
  const double t = std::fmod(start_ + now_, 86400.0);
  return t < 0.0 ? t + 86400.0 : t;
}

void VirtualPort::advanceTo(double to) {
  if (!(to > now_)) return;
  if (onAdvance) onAdvance(now_, to);
  now_ = to;
}

bool VirtualPort::waitUntil(double until, bool wakeOnKeyDown) {
  // Keys that go down while the clock runs to `until` (or to the cut, whichever is first).
  const double horizon = std::min(until, until_);
  while (!atSeconds_.empty() && atSeconds_.front() <= horizon) {
    advanceTo(atSeconds_.front());
    atSeconds_.pop_front();
    buffer_.emplace_back("k");
    if (wakeOnKeyDown) return true;
  }
  if (until > until_) {
    advanceTo(until_);
    stopReason_ = StopReason::TimeLimit;
    throw ShowStopped{};
  }
  if (std::isinf(until)) {
    // Waiting for a key that no schedule will ever send.
    stopReason_ = StopReason::SleepsForever;
    throw ShowStopped{};
  }
  advanceTo(until);
  return false;
}

void VirtualPort::keyAt(double seconds) {
  atSeconds_.insert(std::upper_bound(atSeconds_.begin(), atSeconds_.end(), seconds), seconds);
}

bool VirtualPort::takeKey(std::string& key) {
  ++polls_;
  while (!atSeconds_.empty() && atSeconds_.front() <= now_) {
    atSeconds_.pop_front();
    buffer_.emplace_back("k");
  }
  while (nextAtPoll_ < atPoll_.size() && atPoll_[nextAtPoll_] <= polls_) {
    if (atPoll_[nextAtPoll_] == polls_) buffer_.emplace_back("k");
    ++nextAtPoll_;
  }
  if (buffer_.empty()) return false;
  key = std::move(buffer_.front());
  buffer_.pop_front();
  return true;
}

bool VirtualPort::pollKeyStillToCome() const { return nextAtPoll_ < atPoll_.size(); }

void VirtualPort::idle() {
  // pollKey takes no virtual time, so only a key bound to a later poll can still arrive.
  if (pollKeyStillToCome()) return;
  stopReason_ = StopReason::WaitsForKey;
  if (onIdleForever) onIdleForever();
}

void VirtualPort::playTone(const ToneEvent& tone) {
  if (onTone) onTone(tone);
}

void VirtualPort::stopSound() {
  if (onStopSound) onStopSound(now_);
}

}  // namespace vesmar::record
