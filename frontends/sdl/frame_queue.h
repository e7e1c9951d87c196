// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Frames on their way to the window: each is taken from the screen as soon as it may be and
// shown when its moment's sound is heard. A ring of frames allocated once; taking a frame
// copies the screen into a free slot, showing it swaps it out, so nothing is copied twice.
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include "services/screen.h"

namespace vesmar {

class FrameQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // Room for the frames of a few tenths of a second at 60 a second: as much as any sound path
  // here holds.
  static constexpr size_t kCapacity = 24;

  FrameQueue() : slots_(kCapacity) {}

  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == slots_.size(); }
  size_t size() const { return count_; }

  // The free slot the next frame is taken into, then queued with the moment it shows and
  // whether it is held a refresh (it may hold a flash).
  Frame& next() { return slots_[(first_ + count_) % slots_.size()].frame; }
  void push(Clock::time_point moment, bool flash) {
    Slot& slot = slots_[(first_ + count_) % slots_.size()];
    slot.moment = moment;
    slot.flash = flash;
    ++count_;
  }

  // The i-th frame waiting, oldest first.
  Clock::time_point moment(size_t i = 0) const { return slots_[(first_ + i) % slots_.size()].moment; }
  bool flash(size_t i = 0) const { return slots_[(first_ + i) % slots_.size()].flash; }
  // Moves the oldest frame into `shown` (which gets back a buffer to reuse) and drops it.
  void pop(Frame& shown) {
    std::swap(shown, slots_[first_].frame);
    drop();
  }
  // Drops the oldest frame.
  void drop() {
    first_ = (first_ + 1) % slots_.size();
    --count_;
  }
  void clear() { count_ = 0; }

 private:
  struct Slot {
    Frame frame;
    Clock::time_point moment{};
    bool flash = false;
  };
  std::vector<Slot> slots_;
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace vesmar
