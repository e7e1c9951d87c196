// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "services/services.h"
#include "show/show_state.h"

namespace vesmar {

// cos(flowGain / cos v), in double precision throughout.
float FlowAngle(float v, const int16_t& flowGain);

// From the opening of the screen to the emptied key buffer before the first generation.
void StartUp(Services& services, ShowState& state);

// One step of a growth trace: the key poll, the wanderer's step, a trapping if any, the tip's
// two sub-steps; a key seen at its start ends the show at its end.
void TraceStep(Services& services, ShowState& state);

// The 2000 generations and the wait for a key; ends the show through endShow.
void GrowthLoop(Services& services, ShowState& state);

// The whole show. Ends by endShow (ShowEnded) or by the front-end stopping it (ShowStopped).
void RunShow(Services& services);

}  // namespace vesmar
