// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The show's arithmetic: 16-bit integers that wrap, singles when stored, doubles in between.
#include <cmath>
#include <cstdint>

namespace vesmar {

// An integer result stored into a 16-bit field: wraps around modulo 2^16.
constexpr int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// A real stored into a 16-bit field: nearest integer, ties to even, then wrapped modulo 2^16.
inline int16_t storeInt16(double v) {
  if (!(std::fabs(v) < 9.0e15)) return 0;  // never reached by the show; kept defined
  return wrap16(static_cast<int64_t>(std::nearbyint(v)));
}

// A real stored into a 32-bit integer: nearest, ties to even.
inline int32_t storeInt32(double v) {
  if (!(std::fabs(v) < 2.0e9)) return 0;
  return static_cast<int32_t>(std::nearbyint(v));
}

// floor(r * n) for a random single r, as a 16-bit value.
inline int16_t floorPick(float r, int n) { return static_cast<int16_t>(std::floor(static_cast<double>(r) * n)); }

}  // namespace vesmar
