// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The background flicker: attribute 0 shows a random display colour and at once goes back to
// black. Used by the bursts, the swirl and the trap reaction.
#include "services/numbers.h"
#include "services/services.h"

namespace vesmar {

inline void FlickerBackground(Services& s) {
  s.setPalette(0, floorPick(s.random(), 64));
  s.setPalette(0, 0);
}

}  // namespace vesmar
