// SPDX-License-Identifier: GPL-2.0-or-later
// The growth loop: 2000 generations of traces through the flow field, the wanderer's step in
// every trace step, the trappings it reports, the score, and the three ways the show ends.
#include <cmath>

#include "effects/pause.h"
#include "services/numbers.h"
#include "services/sincos.h"
#include "show/show.h"
#include "wanderer/wanderer.h"

namespace vesmar {
namespace {

constexpr int16_t kGenerations = 2000;
constexpr float kTraceSteps = 5000.0F;
constexpr int16_t kFinalTrapping = 1000;

float times200(float r) { return static_cast<float>(static_cast<double>(r) * 200.0); }

bool outsideField(float x, float y) { return x > 200.0F || y > 200.0F || x < 0.0F || y < 0.0F; }

// One move of the tip along the flow field, a sparkle beside it, and the leaving test.
void SubStep(Services& s, ShowState& st) {
  st.lastTipX = st.tipX;
  st.lastTipY = st.tipY;
  st.xAngle = FlowAngle(st.lastTipY, st.flowGain);
  st.tipX = static_cast<float>(static_cast<double>(st.lastTipX) -
                               static_cast<double>(st.flowStep) * sine(static_cast<double>(st.xAngle)));
  st.yAngle = FlowAngle(st.lastTipX, st.flowGain);
  st.tipY = static_cast<float>(static_cast<double>(st.lastTipY) +
                               static_cast<double>(st.flowStep) * sine(static_cast<double>(st.yAngle)));
  s.plot(Point(st.tipX, st.tipY), st.growthColour);

  st.sparkleRoll = wrap16(floorPick(s.random(), 3) + 1);
  const Point sparkle(static_cast<double>(st.tipX) + 0.5, static_cast<double>(st.tipY) + 0.5);
  s.plot(sparkle, st.sparkleRoll == 1 ? int16_t{15} : wrap16((st.growthColour + 8) % 16));

  if (outsideField(st.tipX, st.tipY)) {
    // The rounded sum may lie outside 16 bits; it is kept modulo 2^16 like every other sum.
    st.score = storeInt16(static_cast<double>(st.score) + static_cast<double>(st.traceStep));
    st.tipLeft = 1;
    st.traceStep = kTraceSteps;  // the trace ends after this step, not at once
    for (st.pauseRound = 1.0F; st.pauseRound <= 5.0F;
         st.pauseRound = static_cast<float>(static_cast<double>(st.pauseRound) + 1.0)) {
      Pauses(s, 2, 0.2F);
    }
  }
}

}  // namespace

void TraceStep(Services& s, ShowState& st) {
  st.keyText = s.pollKey();
  WanderStep(s, st.wanderX, st.wanderY, st.stepX, st.stepY, st.trapped, st.spreadX, st.spreadY, st.bumpCount, st.score);
  if (st.trapped > 0) {
    st.trapped = 0;
    st.trapCount = wrap16(st.trapCount + 1);
    if (st.trapCount == kFinalTrapping) s.endShow();
    TrapReaction(s, st.wanderX, st.wanderY, st.score);
  }
  for (st.subStep = 1; st.subStep <= 2; st.subStep = wrap16(st.subStep + 1)) SubStep(s, st);
  // A key seen at the start of the step ends the show once the step is complete.
  if (!st.keyText.empty()) s.endShow();
}

float FlowAngle(float v, const int16_t& flowGain) {
  return static_cast<float>(cosine(static_cast<double>(flowGain) / cosine(static_cast<double>(v))));
}

void GrowthLoop(Services& s, ShowState& st) {
  for (st.generation = 1; st.generation <= kGenerations; st.generation = wrap16(st.generation + 1)) {
    // Colours cycle 1, 2, 3, 4, 5, 6, 8, 9, ... 13 and back to 1.
    st.growthColour = wrap16(wrap16(st.growthColour + 1) % 14);
    if (st.growthColour == 0) st.growthColour = 1;
    if (st.growthColour == 7) st.growthColour = 8;

    st.tipX = times200(s.random());
    st.tipY = times200(s.random());
    s.plot(Point(st.tipX, st.tipY), st.growthColour);
    st.score = wrap16(st.score + 1);

    for (st.traceStep = 1.0F; st.traceStep <= kTraceSteps;
         st.traceStep = static_cast<float>(static_cast<double>(st.traceStep) + 1.0)) {
      TraceStep(s, st);
    }

    if (st.tipLeft == 0) st.score = wrap16(st.score + 5000);
    st.tipLeft = 0;
  }

  // The last generation is done: the show waits for one key.
  do {
    st.keyText = s.pollKey();
  } while (st.keyText.empty());
  s.endShow();
}

}  // namespace vesmar
