// SPDX-License-Identifier: GPL-2.0-or-later
// The swirl: a large spiral of grey segments from a random centre in whole field units, with
// colour 7 flickering on every pass, then colour 7 restored and 500 new dots.
#include <cmath>

#include "effects/effects.h"
#include "effects/flicker.h"
#include "effects/pause.h"
#include "services/numbers.h"
#include "services/sincos.h"

namespace vesmar {

void Swirl(Services& s) {
  const int16_t radiusGain = 2;
  const int16_t centreX = floorPick(s.random(), 200);
  const int16_t centreY = floorPick(s.random(), 200);
  int16_t angleCount = 0;
  const int16_t angleStep = wrap16(floorPick(s.random(), 13) + 4);
  int16_t prevX = 0;  // the first ring lies around the field's corner (0, 0)
  int16_t prevY = 0;

  for (int16_t passCount = 0; passCount <= 300; passCount = wrap16(passCount + 3)) {
    s.setPalette(7, storeInt16(static_cast<double>(s.random()) * 63.0));
    const int16_t r = storeInt16(std::sqrt(static_cast<double>(angleCount)) * radiusGain);
    const int16_t dx = storeInt16(r * cosine(static_cast<double>(angleCount)));
    const int16_t dy = storeInt16(r * sine(static_cast<double>(angleCount)));
    const int16_t px = wrap16(centreX + dx);
    const int16_t py = wrap16(centreY + dy);

    if (passCount == 0) {
      s.plot(Point(px, py));
    } else {
      // The box's far corner takes the new x but the previous y.
      s.drawLine(Point(wrap16(px + angleStep), wrap16(prevY + angleStep)), Point(px, py), 0, Shape::Fill);
      s.drawLine(Point(prevX, prevY), Point(px, py), 8, Shape::Line);
      s.tone(wrap16(kPausePitch + storeInt16(static_cast<double>(s.random()) * 20.0)), 0.1F);
    }
    s.drawCircle(Point(prevX, prevY), 2.0F, 0);
    prevX = px;
    prevY = py;
    angleCount = wrap16(angleCount + angleStep);

    if (passCount % 100 == 0) FlickerBackground(s);
  }

  s.setPalette(7, 7);
  int16_t dots = 500;
  DotRain(s, dots);
}

}  // namespace vesmar
