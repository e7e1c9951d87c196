// SPDX-License-Identifier: GPL-2.0-or-later
// The spiral burst: segments winding out from a centre, each drawn white, cut by a black box
// and redrawn in attribute 8, a black ring at the vertex before it, a buzz and a silence per
// pass; at the end a flood fill blacks out whatever figure lies at centre + (10, 10).
#include <cmath>

#include "effects/effects.h"
#include "effects/flicker.h"
#include "effects/pause.h"
#include "services/numbers.h"
#include "services/sincos.h"

namespace vesmar {
namespace {

float single(double v) { return static_cast<float>(v); }

}  // namespace

void SpiralBurst(Services& s, float& centreX, float& centreY, int16_t& steps, int16_t& mode) {
  int16_t angleCount = 0;
  float angleStep = 0.0F;
  float prevX = 0.0F;  // the first ring lies around the logical origin, not the centre
  float prevY = 0.0F;

  angleStep = mode == 0 ? single(static_cast<double>(s.random()) * 2.0 + 0.5) : 20.0F;

  const int16_t lastPass = steps;
  for (int16_t passCount = 0; passCount <= lastPass; passCount = wrap16(passCount + 3)) {
    const float radius = single(std::sqrt(static_cast<double>(angleCount)));
    const float offsetX = single(static_cast<double>(radius) * cosine(static_cast<double>(angleCount)));
    const float offsetY = single(static_cast<double>(radius) * sine(static_cast<double>(angleCount)));
    const float nx = single(static_cast<double>(centreX) + static_cast<double>(offsetX));
    const float ny = single(static_cast<double>(centreY) + static_cast<double>(offsetY));

    if (passCount == 0) {
      s.plot(Point(nx, ny));
    } else {
      s.drawLine(Point(prevX, prevY), Point(nx, ny), 15, Shape::Line);
      // The box's far corner takes the new x but the previous y.
      s.drawLine(Point(static_cast<double>(nx) + static_cast<double>(angleStep),
                       static_cast<double>(prevY) + static_cast<double>(angleStep)),
                 Point(nx, ny), 0, Shape::Fill);
      s.drawLine(Point(prevX, prevY), Point(nx, ny), 8, Shape::Line);
    }
    s.drawCircle(Point(prevX, prevY), 2.0F, 0);
    prevX = nx;
    prevY = ny;
    angleCount = storeInt16(static_cast<double>(angleCount) + static_cast<double>(angleStep));

    if (passCount % 100 == 0) FlickerBackground(s);
    s.tone(storeInt16(static_cast<double>(s.random()) * 10.0 + 37.0), 0.1F);
    Pauses(s, 1, 1.0F);
  }

  s.floodFill(Point(static_cast<double>(centreX) + 10.0, static_cast<double>(centreY) + 10.0), 0, 0);
}

}  // namespace vesmar
