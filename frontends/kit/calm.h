// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Calm mode, for viewers who are sensitive to flashing: the display shows attribute 0 always
// black, attribute 7 always in its default grey, and attribute 8 in its default dark grey until
// the show first sets it to black, and black from then on. Every other attribute shows what the
// show sets. Only the picture changes: the show's calls, random draws, timing and sound are
// the same show's, seen without its flashes.
//
// Where attribute 8 stands belongs to the show: its screen keeps which attributes it has set
// black (Screen::blackened, carried by every frame), so every front-end, whatever frames it
// takes and however often, shows the same show alike, and a new show starts afresh.
#include <cstdint>

#include "services/screen.h"

namespace vesmar {

// The palette `palette` is shown through in calm mode, on a screen whose attributes in
// `blackened` have been set black.
inline Palette calmPalette(const Palette& palette, uint16_t blackened) {
  Palette out = palette;
  out[0] = 0;
  out[7] = kDefaultPalette[7];
  out[8] = (blackened & (1U << 8)) != 0 ? 0 : kDefaultPalette[8];
  return out;
}

// Calm mode switched on or off, for a front-end that may switch it during a show.
class CalmPalette {
 public:
  explicit CalmPalette(bool on = false) : on_(on) {}

  // The palette a frame is shown through.
  Palette shown(const Frame& frame) const { return on_ ? calmPalette(frame.palette, frame.blackened) : frame.palette; }
  // The palette a screen as it stands is shown through (a picture of the last screen).
  Palette shown(const Screen& screen) const {
    return on_ ? calmPalette(screen.palette(), screen.blackened()) : screen.palette();
  }

  void setOn(bool on) { on_ = on; }
  bool on() const { return on_; }

 private:
  bool on_;
};

}  // namespace vesmar
