// SPDX-License-Identifier: GPL-2.0-or-later
// The dot rain: dotCount tries at random spots; an empty spot gets a dot. Colours 7 and 8
// alternate with the tries, drawn or not.
#include "effects/effects.h"

namespace vesmar {

void DotRain(Services& s, int16_t& dotCount) {
  int16_t dotColour = 7;
  const int16_t tries = dotCount;
  for (int i = 0; i < tries; ++i) {
    const float x = static_cast<float>(static_cast<double>(s.random()) * 200.0);
    const float y = static_cast<float>(static_cast<double>(s.random()) * 200.0);
    if (s.pointColour(Point(x, y)) == 0) s.plot(Point(x, y), dotColour);
    dotColour = dotColour == 7 ? int16_t{8} : int16_t{7};
  }
}

}  // namespace vesmar
