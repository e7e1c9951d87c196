// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/extended.h"

#include <bit>
#include <cmath>
#include <utility>

namespace vesmar {
namespace {

// A 128-bit unsigned integer, portable to compilers without a native one.
struct U128 {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

U128 mul64(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xffffffffU, a1 = a >> 32;
  const uint64_t b0 = b & 0xffffffffU, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffU) + (p10 & 0xffffffffU);
  U128 r;
  r.lo = (mid << 32) | (p00 & 0xffffffffU);
  r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return r;
}

U128 shl(U128 v, int n) {  // 0 <= n < 128
  if (n == 0) return v;
  if (n >= 64) return {v.lo << (n - 64), 0};
  return {(v.hi << n) | (v.lo >> (64 - n)), v.lo << n};
}

bool less(U128 a, U128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

U128 add(U128 a, U128 b) {
  U128 r{a.hi + b.hi, a.lo + b.lo};
  if (r.lo < a.lo) ++r.hi;
  return r;
}

U128 sub(U128 a, U128 b) {  // a >= b
  U128 r{a.hi - b.hi, a.lo - b.lo};
  if (a.lo < b.lo) --r.hi;
  return r;
}

int topBit(U128 v) {  // v != 0
  if (v.hi != 0) return 127 - std::countl_zero(v.hi);
  return 63 - std::countl_zero(v.lo);
}

// value = (neg ? -1 : 1) * m * 2^e, with m == 0 for zero.
struct Ext {
  bool neg = false;
  uint64_t m = 0;
  int e = 0;
};

// Rounds the magnitude v * 2^e to a 64-bit mantissa, nearest with ties to even.
Ext round64(bool neg, U128 v, int e) {
  if (v.hi == 0 && v.lo == 0) return {};
  const int top = topBit(v);
  if (top <= 63) return {neg, v.lo << (63 - top), e - (63 - top)};
  const int shift = top - 63;  // 1..64
  uint64_t m = 0;
  uint64_t rem = 0;
  uint64_t half = 0;
  bool remAboveHalf = false;
  bool remIsHalf = false;
  if (shift == 64) {
    m = v.hi;
    rem = v.lo;
    half = uint64_t{1} << 63;
  } else {
    m = (v.hi << (64 - shift)) | (v.lo >> shift);
    rem = v.lo & ((uint64_t{1} << shift) - 1);
    half = uint64_t{1} << (shift - 1);
  }
  remAboveHalf = rem > half;
  remIsHalf = rem == half;
  if (remAboveHalf || (remIsHalf && (m & 1U) != 0)) {
    ++m;
    if (m == 0) return {neg, uint64_t{1} << 63, e + shift + 1};
  }
  return {neg, m, e + shift};
}

// A finite, nonzero double as an integer mantissa and a power of two.
void decompose(double d, uint64_t& m, int& e) {
  int exp = 0;
  const double fr = std::frexp(std::fabs(d), &exp);  // [0.5, 1)
  m = static_cast<uint64_t>(std::ldexp(fr, 53));
  e = exp - 53;
}

Ext difference(float a, float b) {
  const double da = a, db = b;
  if (db == 0.0) {
    if (da == 0.0) return {};
    uint64_t m = 0;
    int e = 0;
    decompose(da, m, e);
    return round64(da < 0, {0, m}, e);
  }
  if (da == 0.0) {
    uint64_t m = 0;
    int e = 0;
    decompose(db, m, e);
    return round64(!(db < 0), {0, m}, e);
  }
  uint64_t ma = 0, mb = 0;
  int ea = 0, eb = 0;
  decompose(da, ma, ea);
  decompose(db, mb, eb);
  bool na = da < 0;
  bool nb = !(db < 0);  // a - b = a + (-b)
  // Make a the operand with the larger exponent.
  if (ea < eb) {
    std::swap(ma, mb);
    std::swap(ea, eb);
    std::swap(na, nb);
  }
  const int gap = ea - eb;
  if (gap > 70) return round64(na, {0, ma}, ea);  // b lies below every bit that can count
  const U128 A = shl({0, ma}, gap);
  const U128 B{0, mb};
  if (na == nb) return round64(na, add(A, B), eb);
  if (less(A, B)) return round64(nb, sub(B, A), eb);
  return round64(na, sub(A, B), eb);
}

Ext product(Ext x, double f) {
  if (x.m == 0 || f == 0.0) return {};
  uint64_t mf = 0;
  int ef = 0;
  decompose(f, mf, ef);
  return round64(x.neg != (f < 0), mul64(x.m, mf), x.e + ef);
}

int64_t toInteger(Ext x) {
  if (x.m == 0) return 0;
  int64_t magnitude = 0;
  if (x.e >= 0) {
    magnitude = kCoordLimit;
  } else if (x.e < -64) {
    magnitude = 0;
  } else {
    const int k = -x.e;  // 1..64
    const uint64_t whole = k == 64 ? 0 : x.m >> k;
    const uint64_t rem = k == 64 ? x.m : x.m & ((uint64_t{1} << k) - 1);
    const uint64_t half = uint64_t{1} << (k - 1);
    uint64_t r = whole;
    if (rem > half || (rem == half && (whole & 1U) != 0)) ++r;
    magnitude = r > static_cast<uint64_t>(kCoordLimit) ? kCoordLimit : static_cast<int64_t>(r);
  }
  return x.neg ? -magnitude : magnitude;
}

bool farOff(double v, int64_t& out) {
  if (std::isnan(v)) {
    out = kCoordLimit;
    return true;
  }
  if (std::isinf(v)) {
    out = v > 0 ? kCoordLimit : -kCoordLimit;
    return true;
  }
  return false;
}

}  // namespace

int64_t mapProduct(float x, float origin, double factor) {
  int64_t out = 0;
  if (farOff(x, out)) return out;
  if (farOff(origin, out)) return -out;
  if (farOff(factor, out)) return out;
  // Fast path: when the difference is exact in double and the double product lies clearly
  // away from a half, its rounding is the same as that of the 64-bit product.
  const double a = x, b = origin;
  const double d = a - b;
  const double back = a - d;
  const bool exact = (a - (d + back)) + (back - b) == 0.0;
  const double p = d * factor;
  if (exact && std::fabs(p) < 1.0e12) {
    const double frac = p - std::floor(p);
    if (std::fabs(frac - 0.5) > 1.0e-6) return static_cast<int64_t>(std::nearbyint(p));
  }
  return toInteger(product(difference(x, origin), factor));
}

int64_t scaledRound(float x, double factor) { return mapProduct(x, 0.0F, factor); }

int64_t roundCoord(double x) {
  int64_t out = 0;
  if (farOff(x, out)) return out;
  const double limit = static_cast<double>(kCoordLimit);
  if (x >= limit) return kCoordLimit;
  if (x <= -limit) return -kCoordLimit;
  return static_cast<int64_t>(std::nearbyint(x));
}

}  // namespace vesmar
