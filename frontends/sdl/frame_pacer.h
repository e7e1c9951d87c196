// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// When the window shows its frames: each when the sound of its moment is heard. A frame that
// may hold a flash (a palette entry set and undone at once: its palette changed) stays on
// screen for a whole refresh before the next is shown. Frames that have fallen behind (the
// window was held up) are left out for the newest one due, but never one that may hold a flash.
// Plain logic on seconds of one steady clock, so it is tested without a display.
#include <cstddef>
#include <limits>

namespace vesmar {

class FramePacer {
 public:
  struct Waiting {
    double due = 0.0;    // when its sound is heard
    bool flash = false;  // it may hold a flash, which must be seen
  };
  struct Decision {
    size_t drop = 0;                                        // frames to leave out, oldest first
    bool present = false;                                   // then show the next one now
    double wake = std::numeric_limits<double>::infinity();  // else look again then
  };

  static constexpr double kEarly = 0.0005;

  explicit FramePacer(double interval) : interval_(interval) {}
  void setInterval(double interval) { interval_ = interval; }

  // Of the frames waiting, oldest first.
  Decision decide(const Waiting* frames, size_t count, double now) const {
    Decision d;
    if (count == 0) return d;
    // A flash on screen stays a refresh, less a little for a wake-up's rounding.
    const double earliest = lastFlash_ ? last_ + 0.95 * interval_ : last_;
    if (now < earliest) {
      d.wake = frames[0].due > earliest ? frames[0].due : earliest;
      return d;
    }
    // A wake-up comes in whole milliseconds: a frame due within one is shown now rather than
    // a millisecond late.
    if (frames[0].due > now + kEarly) {
      d.wake = frames[0].due - kEarly;
      return d;
    }
    size_t k = 0;
    while (k + 1 < count && !frames[k].flash && frames[k + 1].due <= now + kEarly) ++k;
    d.drop = k;
    d.present = true;
    return d;
  }
  void presented(double now, bool flash) {
    last_ = now;
    lastFlash_ = flash;
  }

 private:
  double interval_;
  double last_ = -std::numeric_limits<double>::infinity();
  bool lastFlash_ = false;
};

}  // namespace vesmar
