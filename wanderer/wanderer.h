// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "services/services.h"

namespace vesmar {

// One move of the wanderer: tries until it steps onto a black pixel or is trapped.
void WanderStep(Services& services, float& wanderX, float& wanderY, int16_t& stepX, int16_t& stepY, int16_t& trapped,
                int16_t& spreadX, int16_t& spreadY, int16_t& bumpCount, int16_t& score);

// Puts the wanderer on a random spot, kept unrounded; on a painted spot its marker goes one unit
// right and up while the stored position stays the spot.
void PlaceWanderer(Services& services, float& wanderX, float& wanderY);

// After a trapping: background flickers, maybe the swirl, the wanderer placed anew.
void TrapReaction(Services& services, float& wanderX, float& wanderY, int16_t& score);

}  // namespace vesmar
