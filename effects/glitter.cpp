// SPDX-License-Identifier: GPL-2.0-or-later
// The glitter: 5000 random samples in a slanted band over the logo; every sample that lands
// on a painted pixel gets a small diagonal cross (falling arm 9, rising arm 1). The band
// deepens with each pass of 100 samples. A two-second pause ends it.
#include "effects/effects.h"
#include "services/numbers.h"

namespace vesmar {

void Glitter(Services& s) {
  int16_t spread = 0;
  int16_t sample = 0;
  int16_t x = 0;
  int16_t y = 0;
  int16_t m = 0;

  for (spread = 1; spread <= 50; spread = wrap16(spread + 1)) {
    for (sample = 1; sample <= 100; sample = wrap16(sample + 1)) {
      x = wrap16(floorPick(s.random(), 450) + 15);
      const int16_t n = storeInt16(static_cast<double>(s.random()) * spread);
      y = wrap16(115 + x / 45 + n / 2);
      if (s.pointColour(Point(x, y)) == 0) continue;
      for (m = 1; m <= 2; m = wrap16(m + 1)) {
        s.plot(Point(wrap16(x + m), wrap16(y + m)), 9);
        s.plot(Point(wrap16(x - m), wrap16(y - m)), 9);
        s.plot(Point(wrap16(x - m), wrap16(y + m)), 1);
        s.plot(Point(wrap16(x + m), wrap16(y - m)), 1);
      }
    }
  }
  s.sleepSeconds(2);
}

}  // namespace vesmar
