// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

namespace vesmar {

// The show's pseudo-random sequence: singles uniform in [0, 1), 2^24 steps apart, so 1.0
// never comes out. The same seed always gives the same sequence.
class RandomSequence {
 public:
  RandomSequence() { seed(0.0); }
  void seed(double value);
  float next();

 private:
  uint64_t state_ = 0;
};

}  // namespace vesmar
