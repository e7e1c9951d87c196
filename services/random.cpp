// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/random.h"

#include <cstring>

namespace vesmar {

void RandomSequence::seed(double value) {
  // Every bit of the seed counts, and nearby seeds give unrelated sequences.
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  uint64_t z = bits + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  state_ = z == 0 ? 0x9E3779B97F4A7C15ULL : z;
}

float RandomSequence::next() {
  // xorshift64*: the top 24 bits of the scrambled state become the fraction.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  const uint64_t out = state_ * 0x2545F4914F6CDD1DULL;
  return static_cast<float>(out >> 40) * 0x1.0p-24F;
}

}  // namespace vesmar
