// SPDX-License-Identifier: GPL-2.0-or-later
// After a trapping: three background flickers, the swirl when the score is high, and the
// wanderer placed at a fresh random spot with its marker.
#include "effects/effects.h"
#include "effects/flicker.h"
#include "wanderer/wanderer.h"

namespace vesmar {

void TrapReaction(Services& s, float& wanderX, float& wanderY, int16_t& score) {
  for (int i = 0; i < 3; ++i) FlickerBackground(s);

  if (score > 10000) {
    s.plot(Point(wanderX, wanderY), 8);  // fills the centre of the trap ring
    Swirl(s);
    score = wrap16(score - 3000);
  }

  PlaceWanderer(s, wanderX, wanderY);
}

void PlaceWanderer(Services& s, float& wanderX, float& wanderY) {
  wanderX = static_cast<float>(static_cast<double>(s.random()) * 200.0);
  wanderY = static_cast<float>(static_cast<double>(s.random()) * 200.0);
  if (s.pointColour(Point(wanderX, wanderY)) != 0) {
    s.plot(Point(static_cast<double>(wanderX) + 1.0, static_cast<double>(wanderY) + 1.0), 14);
  } else {
    s.plot(Point(wanderX, wanderY), 14);
  }
}

}  // namespace vesmar
