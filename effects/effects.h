// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "services/services.h"

namespace vesmar {

// A spiral of segments winding out from (centreX, centreY); see spiral_burst.cpp.
void SpiralBurst(Services& services, float& centreX, float& centreY, int16_t& steps, int16_t& mode);

// The large reward spiral with colour-7 flicker, ending in a rain of 500 dots.
void Swirl(Services& services);

// dotCount tries at random spots of the field, dots in colours 7 and 8 on empty pixels.
void DotRain(Services& services, int16_t& dotCount);

// Crosses sprinkled over the painted pixels of the logo's band, then a two-second pause.
void Glitter(Services& services);

}  // namespace vesmar
