// SPDX-License-Identifier: LGPL-2.1-or-later
// The sine and cosine of the GNU C Library's 64-bit double routines (sysdeps/ieee754/dbl-64/
// s_sin.c, the IBM Accurate Mathematical Library: Copyright (C) 2001-2022 Free Software
// Foundation, Inc., LGPL-2.1-or-later), in C++ with the same operations in the same order, so
// that each result is the same to the bit. Included once for each instruction set the C
// library builds it for, inside a namespace of that variant's own; not a header of its own.
// Arguments of magnitude 105414350 and above, which that library reduces with a long
// multiplication of its own, are left to the system's routines (the show never comes near).

namespace {

using detail::kSinCosTable;

constexpr double s1 = -0x1.5555555555555p-3;
constexpr double s2 = 0x1.1111111110ECEp-7;
constexpr double s3 = -0x1.A01A019DB08B8p-13;
constexpr double s4 = 0x1.71DE27B9A7ED9p-19;
constexpr double s5 = -0x1.ADDFFC2FCDF59p-26;
constexpr double big = 0x1.8000000000000p45;
constexpr double hp0 = 0x1.921FB54442D18p0;
constexpr double hp1 = 0x1.1A62633145C07p-54;
constexpr double mp1 = 0x1.921FB58000000p0;
constexpr double mp2 = -0x1.DDE973C000000p-27;
constexpr double pp3 = -0x1.CB3B398000000p-55;
constexpr double pp4 = -0x1.d747f23e32ed7p-83;
constexpr double hpinv = 0x1.45F306DC9C883p-1;
constexpr double toint = 0x1.8000000000000p52;

constexpr double sn3 = -1.66666666666664880952546298448555E-01;
constexpr double sn5 = 8.33333214285722277379541354343671E-03;
constexpr double cs2 = 4.99999999999999999999950396842453E-01;
constexpr double cs4 = -4.16666666666664434524222570944589E-02;
constexpr double cs6 = 1.38888874007937613028114285595617E-03;

// The low and the high 32 bits of a double.
inline int32_t lowHalf(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}
inline int32_t highHalf(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}

inline double polynomial(double xx) { return ((((s5 * xx + s4) * xx + s3) * xx + s2) * xx) + s1; }

// x - x^3/3! + x^5/5! - x^7/7! + x^9/9! - dx*x^2/2 + dx
inline double taylorSin(double xx, double x, double dx) {
  double t = ((polynomial(xx) * x - 0.5 * dx) * xx + dx);
  double res = x + t;
  return res;
}

[[gnu::always_inline]] inline double doCos(double x, double dx) {
  if (x < 0) dx = -dx;
  double u = big + std::fabs(x);
  x = std::fabs(x) - (u - big) + dx;

  double xx, s, sn, ssn, c, cs, ccs, cor;
  xx = x * x;
  s = x + x * xx * (sn3 + xx * sn5);
  c = xx * (cs2 + xx * (cs4 + xx * cs6));
  const int32_t k = lowHalf(u) << 2;
  sn = kSinCosTable[k];
  ssn = kSinCosTable[k + 1];
  cs = kSinCosTable[k + 2];
  ccs = kSinCosTable[k + 3];
  cor = (ccs - s * ssn - cs * c) - sn * s;
  return cs + cor;
}

[[gnu::always_inline]] inline double doSin(double x, double dx) {
  double xold = x;
  if (std::fabs(x) < 0.126) return taylorSin(x * x, x, dx);

  if (x <= 0) dx = -dx;
  double u = big + std::fabs(x);
  x = std::fabs(x) - (u - big);

  double xx, s, sn, ssn, c, cs, ccs, cor;
  xx = x * x;
  s = x + (dx + x * xx * (sn3 + xx * sn5));
  c = x * dx + xx * (cs2 + xx * (cs4 + xx * cs6));
  const int32_t k = lowHalf(u) << 2;
  sn = kSinCosTable[k];
  ssn = kSinCosTable[k + 1];
  cs = kSinCosTable[k + 2];
  ccs = kSinCosTable[k + 3];
  cor = (ssn + s * ccs - sn * c) + cs * s;
  return std::copysign(sn + cor, xold);
}

// x reduced by a multiple of pi/2, accurate to 136 bits: the high part in a, the low in da;
// the multiple's last two bits are returned.
[[gnu::always_inline]] inline int32_t reduceSinCos(double x, double* a, double* da) {
  double t = (x * hpinv + toint);
  double xn = t - toint;
  double y = (x - xn * mp1) - xn * mp2;
  int32_t n = lowHalf(t) & 3;

  double b, db, t1, t2;
  t1 = xn * pp3;
  t2 = y - t1;
  db = (y - t2) - t1;

  t1 = xn * pp4;
  b = t2 - t1;
  db += (t2 - b) - t1;

  *a = b;
  *da = db;
  return n;
}

[[gnu::always_inline]] inline double doSinCos(double a, double da, int32_t n) {
  double retval;
  if (n & 1) {
    retval = doCos(a, da);
  } else {
    retval = doSin(a, da);
  }
  return (n & 2) ? -retval : retval;
}

}  // namespace

double sineOf(double x) {
  double t, a, da;
  int32_t k, m, n;
  double retval = 0;

  m = highHalf(x);
  k = 0x7fffffff & m;
  if (k < 0x3e500000) {
    retval = x;
  } else if (k < 0x3feb6000) {
    retval = doSin(x, 0);
  } else if (k < 0x400368fd) {
    t = hp0 - std::fabs(x);
    retval = std::copysign(doCos(t, hp1), x);
  } else if (k < 0x419921FB) {
    n = reduceSinCos(x, &a, &da);
    retval = doSinCos(a, da, n);
  } else if (k < 0x7ff00000) {
    retval = std::sin(x);
  } else {
    retval = x / x;
  }
  return retval;
}

double cosineOf(double x) {
  double y, a, da;
  int32_t k, m, n;
  double retval = 0;

  m = highHalf(x);
  k = 0x7fffffff & m;
  if (k < 0x3e400000) {
    retval = 1.0;
  } else if (k < 0x3feb6000) {
    retval = doCos(x, 0);
  } else if (k < 0x400368fd) {
    y = hp0 - std::fabs(x);
    a = y + hp1;
    da = (y - a) + hp1;
    retval = doSin(a, da);
  } else if (k < 0x419921FB) {
    n = reduceSinCos(x, &a, &da);
    retval = doSinCos(a, da, n + 1);
  } else if (k < 0x7ff00000) {
    retval = std::cos(x);
  } else {
    retval = x / x;
  }
  return retval;
}
