// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Window mapping keeps a 64-bit mantissa through its subtraction and product, then rounds to an
// integer with ties to even. The arithmetic is done in software so that every compiler gives
// the same pixels, whatever its long double is.
#include <cstdint>

namespace vesmar {

// Results are held within +-kCoordLimit: far beyond the screen, yet safe to add and subtract.
inline constexpr int64_t kCoordLimit = int64_t{1} << 40;

// round((x - origin) * factor), the difference and the product each rounded to 64 bits.
int64_t mapProduct(float x, float origin, double factor);

// round(x * factor) with the product rounded to 64 bits first.
int64_t scaledRound(float x, double factor);

// round(x), ties to even, held within +-kCoordLimit (NaN counts as far off the screen).
int64_t roundCoord(double x);

}  // namespace vesmar
