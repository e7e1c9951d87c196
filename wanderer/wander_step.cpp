// SPDX-License-Identifier: GPL-2.0-or-later
// The wanderer's step: tries until it glides onto a black pixel or is trapped. Each try may
// flash colours 7 and 8, steps at random, wraps at the field's edge, looks at the pixel and
// reacts to its colour.
#include <cmath>
#include <utility>

#include "effects/effects.h"
#include "effects/pause.h"
#include "services/numbers.h"
#include "wanderer/wanderer.h"

namespace vesmar {
namespace {

constexpr int16_t kMarker = 14;
constexpr int16_t kWhite = 15;
constexpr int16_t kRing = 8;

// One flash roll; one in a hundred flashes 7 and 8 and swaps the drift between the axes.
void FlashEvent(Services& s, int16_t& spreadX, int16_t& spreadY) {
  if (floorPick(s.random(), 100) != 7) return;
  const int16_t flashes = wrap16(floorPick(s.random(), 4) + 1);
  for (int16_t i = 1; i <= flashes; ++i) {
    s.setPalette(8, 63);
    s.setPalette(7, storeInt16(static_cast<double>(s.random()) * 63.0));
    s.setPalette(8, 56);
    s.setPalette(7, 7);
  }
  std::swap(spreadX, spreadY);
  Pauses(s, 14, 0.1F);
  s.setPalette(8, 0);  // from now on the colour-8 dots are black, yet still dots
  s.setPalette(7, 7);
}

// position + step, rounded ties to even, kept on 1..200; a remainder of 0 becomes 200 after
// a pause. The remainder keeps the sign of the sum, so -1 stays -1 (off the screen).
float Wrapped(Services& s, float position, int16_t step) {
  const int32_t sum = storeInt32(static_cast<double>(position) + static_cast<double>(step));
  const int32_t rest = sum % 200;
  if (rest != 0) return static_cast<float>(rest);
  Pauses(s, 23, 0.1F);
  return 200.0F;
}

int16_t SparkleOffset(Services& s, int range, float around) {
  return storeInt16(std::floor(static_cast<double>(s.random()) * range) + static_cast<double>(around) - 10.0);
}

}  // namespace

void WanderStep(Services& s, float& wanderX, float& wanderY, int16_t& stepX, int16_t& stepY, int16_t& trapped,
                int16_t& spreadX, int16_t& spreadY, int16_t& bumpCount, int16_t& score) {
  float candidateX = 0.0F;
  float candidateY = 0.0F;
  int16_t blockCount = 0;
  int16_t sparkleColour = 0;

  for (;;) {
    FlashEvent(s, spreadX, spreadY);

    stepX = wrap16(floorPick(s.random(), spreadX) - 1);
    stepY = wrap16(floorPick(s.random(), spreadY) - 1);
    if (stepX == 0 && stepY == 0) continue;  // no step, no bump: a fresh try

    candidateX = Wrapped(s, wanderX, stepX);
    candidateY = Wrapped(s, wanderY, stepY);

    const int16_t seen = s.pointColour(Point(candidateX, candidateY));
    if (seen == 0) {
      s.plot(Point(wanderX, wanderY), 0);
      s.plot(Point(candidateX, candidateY), kMarker);
      wanderX = candidateX;
      wanderY = candidateY;
      return;
    }

    if (seen == 7 || seen == 8) {
      // A dot: five sparkle pairs, each point with its mirror image across the diagonal.
      for (int pair = 0; pair < 5; ++pair) {
        sparkleColour = sparkleColour == 7 ? int16_t{8} : int16_t{7};
        const int16_t sx = SparkleOffset(s, 30, candidateX);
        const int16_t sy = SparkleOffset(s, 20, candidateY);
        s.plot(Point(sx, sy), sparkleColour);
        s.plot(Point(sy, sx), sparkleColour);
      }
      score = wrap16(score + 10);
      Pauses(s, 10, 0.1F);
    } else if (bumpCount > 15) {
      int16_t steps = 300;
      int16_t mode = 0;
      SpiralBurst(s, candidateX, candidateY, steps, mode);
      score = wrap16(score - 100);
      bumpCount = 0;
    } else {
      s.plot(Point(candidateX, candidateY), kWhite);
      bumpCount = wrap16(bumpCount + 1);
      Pauses(s, 2, 0.5F);
    }

    blockCount = wrap16(blockCount + 1);
    if (blockCount > 12) {
      trapped = 1;
      s.plot(Point(wanderX, wanderY), 0);
      s.drawCircle(Point(wanderX, wanderY), 1.0F, kRing);
      bumpCount = 0;
      Pauses(s, 50, 0.1F);
      return;
    }
  }
}

}  // namespace vesmar
