// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "services/services.h"

namespace vesmar {

inline constexpr const char* kLogoFileName = "vesmar.bin";
inline constexpr int kLogoSpanCount = 1427;
inline constexpr int kLogoRecordBytes = 8;
inline constexpr int kLogoFileBytes = kLogoSpanCount * kLogoRecordBytes;
inline constexpr const char* kLogoFailureText = "Data file missing or corrupted!";

// Reads the logo file, draws its spans from row `top` down, pauses, sounds, glitters.
// Ends the show with a message when the file is missing or not exactly 11416 bytes.
void DrawLogo(Services& services, int16_t& top);

}  // namespace vesmar
