#pragma once
// Calm mode, for viewers who are sensitive to flashing: the display shows attribute 0 always
// black, attribute 7 always in its default grey, and attribute 8 in its default dark grey until
// the show first sets it to black, and black from then on. Every other attribute shows what the
// show sets. Only the picture changes: the show's calls, random draws, timing and sound are
// the same show's, seen without its flashes.
#include <cstddef>

#include "services/screen.h"

namespace vesmar {

class CalmPalette {
 public:
  explicit CalmPalette(bool on = false) : on_(on) {}

  // The palette a frame is shown through. Call it with every frame in order, calm or not, so
  // that switching calm on in the middle of a show knows where attribute 8 stands.
  Palette shown(const Palette& frame) {
    if (frame[8] == 0) eightBlack_ = true;
    if (!on_) return frame;
    Palette out = frame;
    out[0] = 0;
    out[7] = kDefaultPalette[7];
    out[8] = eightBlack_ ? 0 : kDefaultPalette[8];
    return out;
  }

  void setOn(bool on) { on_ = on; }
  bool on() const { return on_; }
  // A new show begins with attribute 8 at its default.
  void newShow() { eightBlack_ = false; }

 private:
  bool on_;
  bool eightBlack_ = false;
};

}  // namespace vesmar
