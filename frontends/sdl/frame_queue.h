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

  // Room for the frames of a second of delay at 60 a second would be 60; a few tenths of a
  // second is as much as any sound path here holds.
  static constexpr size_t kCapacity = 16;

  FrameQueue() : slots_(kCapacity) {}

  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == slots_.size(); }

  // The free slot the next frame is taken into, then queued with the times it was taken and
  // is to be shown.
  Frame& next() { return slots_[(first_ + count_) % slots_.size()].frame; }
  void push(Clock::time_point taken, Clock::time_point due) {
    Slot& slot = slots_[(first_ + count_) % slots_.size()];
    slot.taken = taken;
    slot.due = due;
    ++count_;
  }

  Clock::time_point due() const { return slots_[first_].due; }
  Clock::time_point taken() const { return slots_[first_].taken; }
  // Moves the oldest frame into `shown` (which gets back a buffer to reuse) and drops it.
  void pop(Frame& shown) {
    std::swap(shown, slots_[first_].frame);
    first_ = (first_ + 1) % slots_.size();
    --count_;
  }
  void clear() { count_ = 0; }

 private:
  struct Slot {
    Frame frame;
    Clock::time_point taken{}, due{};
  };
  std::vector<Slot> slots_;
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace vesmar
