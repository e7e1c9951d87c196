// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up and title: screen, seed, the banner with its logo and row of bursts, the wipe, the
// field with its dots, the first growth colour, three background flashes, the wanderer's
// placement and the emptied key buffer.
#include "effects/effects.h"
#include "effects/flicker.h"
#include "logo/logo.h"
#include "services/numbers.h"
#include "show/show.h"
#include "wanderer/wanderer.h"

namespace vesmar {

void StartUp(Services& s, ShowState& st) {
  s.openScreen();
  s.seedRandom(static_cast<double>(s.timerSeconds()));
  s.setForegroundMusic();

  st.stepX = 1;
  st.stepY = 1;
  st.spreadX = 2;
  st.spreadY = 3;
  st.trapped = 0;
  st.fieldMinX = 0;
  st.fieldMinY = 0;
  st.fieldMaxX = 200;
  st.fieldMaxY = 200;
  st.bannerTop = 100;

  // The banner frame, in screen pixels: no viewport or window is set yet.
  const int16_t bannerBottom = wrap16(st.bannerTop + 49);
  s.drawLine(Point(int16_t{0}, st.bannerTop), Point(int16_t{639}, bannerBottom), 1, Shape::Box);

  DrawLogo(s, st.bannerTop);

  s.setViewport(0, st.bannerTop, 639, wrap16(st.bannerTop + 49));
  s.setWindow(0.0F, 0.0F, 200.0F, 50.0F, YAxis::Up);

  // The row of 21 bursts along the banner; each gets fresh copies of its arguments.
  st.burstX = 0.0F;
  while (st.burstX <= 200.0F) {
    float centreX = st.burstX;
    float centreY = 20.0F;
    int16_t steps = 20;
    int16_t mode = 1;
    SpiralBurst(s, centreX, centreY, steps, mode);
    st.burstX = static_cast<float>(static_cast<double>(st.burstX) + 10.0);
  }

  s.setWindow(0.0F, 0.0F, 639.0F, 349.0F, YAxis::Down);
  s.setViewport(0, 0, 639, 349);
  s.drawLine(Point(int16_t{0}, st.bannerTop), Point(int16_t{639}, wrap16(st.bannerTop + 49)), 0, Shape::Fill);

  // From here on the whole screen is the field, 200 by 200 units, y upwards.
  s.setWindow(st.fieldMinX, st.fieldMinY, st.fieldMaxX, st.fieldMaxY, YAxis::Up);

  int16_t dots = 1000;
  DotRain(s, dots);

  st.score = wrap16(st.score + 1000);
  st.flowStep = 1;
  st.growthColour = floorPick(s.random(), 15);
  if (st.growthColour == 0) st.growthColour = 1;
  if (st.growthColour == 7) st.growthColour = 9;
  st.flowGain = 7;

  for (int flash = 0; flash < 3; ++flash) FlickerBackground(s);

  PlaceWanderer(s, st.wanderX, st.wanderY);

  // Keys pressed during the title are thrown away.
  while (!s.pollKey().empty()) {
    st.keyText = s.pollKey();
    st.keyText.clear();
  }
}

void RunShow(Services& s) {
  ShowState state;
  StartUp(s, state);
  GrowthLoop(s, state);
}

}  // namespace vesmar
