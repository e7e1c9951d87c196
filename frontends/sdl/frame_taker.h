// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How the show's screen becomes the window's frames. The show's thread notes every change it
// makes while it still holds the screen's lock; the main thread takes a frame under the same
// lock. So a frame and what it is stamped with always agree: no change is in a frame whose
// moment comes from before it, and none is stamped with the moment of one that is not in it.
//
// A frame shows at the moment of the first change it holds, or, when it holds a palette change,
// at that of its first palette change: a flash is seen at its own moment, and the drawing taken
// with it at most a frame late. A frame whose palette differs from that of the frame before it
// is held on screen a whole refresh and never left out. A flash is an entry set and undone at
// once: the screen's latch keeps it for the next frame when both calls come between two frames,
// but a frame taken between the two calls shows the flash as the palette of the moment, and
// only the frame after it shows the undoing. Held all the same, it is seen.
//
// Plain logic on seconds of one clock, so it is tested without a display or real time.
#include <algorithm>

#include "services/screen.h"

namespace vesmar {

class FrameTaker {
 public:
  struct Taken {
    double moment = 0.0;    // when the frame shows (the sound of that moment heard)
    bool hold = false;      // a refresh on screen, never left out
    bool followUp = false;  // the screen is on already (a latched flash was undone): the next
                            // frame is to be taken with no further change
  };

  // Show's thread, the screen locked, after each change to it; `now` reads the clock, asked
  // only when a moment is to be kept. True when the change is the first since the last frame
  // was taken (the main thread is to be told).
  template <typename Now>
  bool changed(const Screen& screen, Now now) {
    const bool first = !dirty_;
    if (first) {
      dirty_ = true;
      firstChange_ = now();
    }
    if (screen.palette() != seen_) {
      if (!paletteChanged_) {
        paletteChanged_ = true;
        paletteChange_ = first ? firstChange_ : now();
      }
      seen_ = screen.palette();
    }
    return first;
  }

  // Main thread, the screen locked: the screen into `frame`, and what the frame carries. A
  // frame with no change since the one before (a follow-up) shows at the same moment; none
  // shows before the frame before it.
  Taken take(Screen& screen, Frame& frame) {
    Taken t;
    t.followUp = screen.takeFrame(frame);
    t.hold = t.followUp || frame.palette != previous_;
    double moment = dirty_ ? firstChange_ : last_;
    if (t.hold && paletteChanged_) moment = paletteChange_;
    t.moment = std::max(moment, last_);
    last_ = t.moment;
    previous_ = frame.palette;
    seen_ = screen.palette();
    dirty_ = false;
    paletteChanged_ = false;
    return t;
  }

 private:
  bool dirty_ = false;                  // a change since the last frame was taken
  double firstChange_ = 0.0;            // the moment of the first of them
  bool paletteChanged_ = false;         // a palette change among them
  double paletteChange_ = 0.0;          // the moment of the first
  Palette seen_ = kDefaultPalette;      // the screen's palette after the last change noted
  Palette previous_ = kDefaultPalette;  // the palette of the last frame taken
  double last_ = 0.0;                   // the moment of the last frame taken
};

}  // namespace vesmar
