// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace vesmar {

// Text cells are 8 pixels wide and 14 high.
extern const uint8_t kFont8x14[256][14];

}  // namespace vesmar
