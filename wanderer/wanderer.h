#pragma once
#include <cstdint>

#include "services/services.h"

namespace vesmar {

// One move of the wanderer: tries until it steps onto a black pixel or is trapped.
void WanderStep(Services& services, float& wanderX, float& wanderY, int16_t& stepX, int16_t& stepY,
                int16_t& trapped, int16_t& spreadX, int16_t& spreadY, int16_t& bumpCount, int16_t& score);

// After a trapping: background flickers, maybe the swirl, the wanderer placed anew.
void TrapReaction(Services& services, float& wanderX, float& wanderY, int16_t& score);

}  // namespace vesmar
