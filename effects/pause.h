// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A pause: a tone far above hearing, played only for its length. Tones wait for the ones before
// them, so a run of pauses holds the show for about the sum of their lengths.
#include <cstdint>

#include "services/services.h"

namespace vesmar {

inline constexpr int16_t kPausePitch = 32000;

inline void Pauses(Services& s, int count, float ticks) {
  for (int i = 0; i < count; ++i) s.tone(kPausePitch, ticks);
}

}  // namespace vesmar
