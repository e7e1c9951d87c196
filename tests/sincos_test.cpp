// SPDX-License-Identifier: GPL-2.0-or-later
// The built-in sine and cosine (services/sincos.h) against the C library's, to the bit: where
// the show runs on the GNU C Library they are the ones the other builds must match.
#include "services/sincos.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace vesmar {
namespace {

// GCC builds them as it builds the C library; another compiler may fuse other operations.
#if defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)

// Counts the arguments whose results differ in any bit, and keeps the first.
struct Mismatches {
  uint64_t count = 0;
  double first = 0.0;
  void check(double x) {
    const bool sinSame = std::bit_cast<uint64_t>(portableSine(x)) == std::bit_cast<uint64_t>(std::sin(x));
    const bool cosSame = std::bit_cast<uint64_t>(portableCosine(x)) == std::bit_cast<uint64_t>(std::cos(x));
    if (sinSame && cosSame) return;
    if (count++ == 0) first = x;
  }
};

// The kinds of arguments the show takes: singles widened (angles of the flow field, which grow
// with the show), whole numbers (the bursts' and swirls' angle counts) and the quotient of the
// flow's gain and a cosine; then every range the routines split at, each side of each bound.
TEST(SinCos, SameAsTheCLibraryToTheBit) {
  std::mt19937_64 random(20);
  Mismatches m;
  struct Range {
    double low, high;
  };
  constexpr Range kRanges[] = {{-1e-7, 1e-7}, {-0.126, 0.126}, {-0.86, 0.86}, {0.8, 2.5},  {-2.5, -0.8},
                               {-10.0, 10.0}, {-1e3, 1e3},     {-1e6, 1e6},   {-1e8, 1e8}, {-105414349.0, 105414349.0}};
  for (const Range& r : kRanges) {
    std::uniform_real_distribution<double> pick(r.low, r.high);
    for (int i = 0; i < 400000; ++i) m.check(pick(random));
  }
  std::uniform_real_distribution<float> single(-5000.0F, 5000.0F);
  for (int i = 0; i < 1000000; ++i) m.check(static_cast<double>(single(random)));
  for (int i = -200000; i <= 200000; ++i) m.check(static_cast<double>(i));
  for (int i = 0; i < 200000; ++i) m.check(0.05 / std::cos(static_cast<double>(single(random))));
  for (double special : {0.0, -0.0, std::numeric_limits<double>::denorm_min(), 1e-300, 0x1.921fb54442d18p0,
                         0x1.921fb54442d18p1, 0x1.921fb54442d18p-1, 0x1.6a8p-1, 0x1.b6p-1, 0x1.368fdp1})
    m.check(special);
  EXPECT_EQ(m.count, 0u) << "first at " << std::hexfloat << m.first;
  // Not a number in, not a number out.
  EXPECT_TRUE(std::isnan(portableSine(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(portableCosine(std::numeric_limits<double>::quiet_NaN())));
}

#endif

}  // namespace
}  // namespace vesmar
