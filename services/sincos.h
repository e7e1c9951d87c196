// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sine and cosine the show's numbers are made with. Its trace writes results of them to
// the last bit, so every build must get the same ones: the GNU C Library's where the show runs
// on it, and elsewhere (Windows) the same routines built into the program, which give what
// that library gives on the same processor (it has a build for processors with fused
// multiply-add and one for those without, and so does this).
#include <cmath>

namespace vesmar {

// The GNU C Library's sine and cosine, as built into the program.
double portableSine(double x);
double portableCosine(double x);

inline double sine(double x) {
#ifdef VESMAR_PORTABLE_SINCOS
  return portableSine(x);
#else
  return std::sin(x);
#endif
}

inline double cosine(double x) {
#ifdef VESMAR_PORTABLE_SINCOS
  return portableCosine(x);
#else
  return std::cos(x);
#endif
}

namespace detail {
// For each of 110 points from 0 in steps of 1/128: sin, its low part, cos, its low part.
extern const double kSinCosTable[440];
}  // namespace detail

}  // namespace vesmar
