// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/machine.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "services/data_file.h"

namespace vesmar {

double sleepTicks(int32_t n) { return 18.0 * n + std::nearbyint(n / 5.0); }

template <class F>
void Machine::draw(F&& change) {
  other();
  port_.lockScreen();
  change();
  port_.unlockScreen();
  port_.screenChanged();
}

void Machine::openScreen() {
  draw([&] { screen_.open(); });
}

void Machine::setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  draw([&] { screen_.setViewport(x1, y1, x2, y2); });
}

void Machine::setWindow(float x1, float y1, float x2, float y2, YAxis axis) {
  draw([&] { screen_.setWindow(x1, y1, x2, y2, axis); });
}

void Machine::plot(Point p, int16_t colour) {
  draw([&] { screen_.plot(p, colour); });
}

void Machine::drawLine(Point a, Point b, int16_t colour, Shape shape) {
  draw([&] { screen_.drawLine(a, b, colour, shape); });
}

void Machine::drawCircle(Point centre, float radius, int16_t colour) {
  draw([&] { screen_.drawCircle(centre, radius, colour); });
}

void Machine::floodFill(Point seed, int16_t fill, int16_t border) {
  draw([&] { screen_.floodFill(seed, fill, border); });
}

int16_t Machine::pointColour(Point p) {
  other();
  return static_cast<int16_t>(screen_.pointColour(p));
}

void Machine::setPalette(int16_t attribute, int16_t colour) {
  draw([&] { screen_.setPalette(attribute, colour); });
}

void Machine::clearScreen() {
  draw([&] { screen_.clear(); });
}

void Machine::printLine(std::string_view text) {
  lastPrinted_ = std::string(text);
  draw([&] { screen_.printLine(text); });
}

void Machine::tone(int16_t frequency, float durationTicks) {
  other();
  if (frequency < 37 || !(durationTicks >= 0.0F)) return;  // outside what a speaker takes
  const double length = static_cast<double>(durationTicks) / kTicksPerSecond;
  double start = port_.now();
  if (busyUntil_ > start) {
    // The foreground rule: wait for the tones before, then start exactly where they end, so
    // that a late wake-up never shifts the schedule.
    port_.waitUntil(busyUntil_, false);
    start = busyUntil_;
  } else if (start - busyUntil_ < port_.toneChainGrace()) {
    // Asked for only just after the last tone ended, by a show that a busy machine held up
    // between two tones: it still follows on where that one ended, if the port allows.
    start = busyUntil_;
  }
  port_.playTone({frequency, start, length});
  busyUntil_ = start + length;
}

void Machine::setForegroundMusic() { other(); }

void Machine::sleepSeconds(int32_t n) {
  other();
  if (n == 0) {
    port_.waitUntil(std::numeric_limits<double>::infinity(), true);
    return;
  }
  const double ticks = sleepTicks(n);
  if (ticks <= 0.0) return;
  port_.waitUntil(port_.now() + ticks / kTicksPerSecond, true);
}

std::string Machine::pollKey() {
  std::string key;
  if (port_.takeKey(key)) {
    emptyPolls_ = 0;
    return key;
  }
  // A single poll never waits; a long run of them is the show waiting for a key.
  if (++emptyPolls_ >= 3) port_.idle();
  return key;
}

int64_t timerHundredths(double seconds) {
  // The most n for which n / 100, rounded to a double as a typed time is, is not past the
  // time: the product's own rounding can put the floor one off either way.
  auto n = static_cast<int64_t>(std::floor(seconds * 100.0));
  if (static_cast<double>(n + 1) / 100.0 <= seconds) ++n;
  if (static_cast<double>(n) / 100.0 > seconds) --n;
  return n;
}

float Machine::timerSeconds() {
  other();
  return static_cast<float>(static_cast<double>(timerHundredths(port_.secondsSinceMidnight())) / 100.0);
}

float Machine::random() {
  other();
  return random_.next();
}

void Machine::seedRandom(double seed) {
  other();
  random_.seed(seed);
}

void Machine::endShow(EndKind kind) {
  port_.stopSound();
  throw ShowEnded{kind};
}

DataFile Machine::openDataFile(const char* name, uint64_t maxBytes) {
  std::vector<DataFilePlace> places;
  for (const DataFilePlace& dir : firstDirs_) places.push_back({dir.path + "/" + name, dir.from});
  for (DataFilePlace& place : dataFilePlaces(name, search_ ? *search_ : processSearchInputs())) {
    places.push_back(std::move(place));
  }
  dataFile_ = findDataFile(std::move(places), maxBytes);
  return dataFile_.file;
}

}  // namespace vesmar
