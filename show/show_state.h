// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <string>

namespace vesmar {

// Everything the driver keeps for the whole run; zero (or empty) before start-up.
struct ShowState {
  int16_t score = 0;
  float wanderX = 0.0F;
  float wanderY = 0.0F;
  int16_t stepX = 0;
  int16_t stepY = 0;
  int16_t trapped = 0;
  int16_t spreadX = 0;
  int16_t spreadY = 0;
  int16_t bumpCount = 0;
  int16_t trapCount = 0;
  int16_t growthColour = 0;
  float tipX = 0.0F;
  float tipY = 0.0F;
  int16_t flowGain = 0;
  int16_t flowStep = 0;
  int16_t bannerTop = 0;
  int16_t fieldMinX = 0;
  int16_t fieldMinY = 0;
  int16_t fieldMaxX = 0;
  int16_t fieldMaxY = 0;

  // The driver's loop variables.
  float burstX = 0.0F;
  std::string keyText;
  int16_t generation = 0;
  float traceStep = 0.0F;
  int16_t subStep = 0;
  int16_t tipLeft = 0;
  float lastTipX = 0.0F;
  float lastTipY = 0.0F;
  float xAngle = 0.0F;
  float yAngle = 0.0F;
  int16_t sparkleRoll = 0;
  float pauseRound = 0.0F;
};

}  // namespace vesmar
