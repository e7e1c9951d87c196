// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The seam between the show and whatever presents it. The show's procedures talk to these
// operations only; each front-end (window, recorder, browser) provides them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vesmar {

// A point as the show hands it over: two 16-bit integers or two single reals. Every 16-bit
// integer is exact as a single, and both kinds map to pixels by the same rule, so one type
// carries both. Anything wider is stored as the single it becomes.
struct Point {
  float x = 0.0F;
  float y = 0.0F;
  constexpr Point() = default;
  template <class X, class Y>
  requires std::is_arithmetic_v<X> && std::is_arithmetic_v<Y>
  constexpr Point(X px, Y py) : x(static_cast<float>(px)), y(static_cast<float>(py)) {}
};

enum class Shape { Line, Box, Fill };
enum class YAxis { Up, Down };

// How the show ended: by its own rules, or because the data file failed its check.
enum class EndKind { Normal, DataFileFailed };

inline constexpr int16_t kDefaultColour = 15;

// The data file as the logo reads it: opened for reading only, never created.
struct DataFile {
  bool opened = false;         // false: none was found, or it could not be opened
  std::string error;           // the system's reason when not opened
  uint64_t length = 0;         // length in bytes
  std::vector<uint8_t> bytes;  // the contents, read only when length <= the limit asked for
};

class Services {
 public:
  Services() = default;
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;
  virtual ~Services() = default;

  // Screen.
  virtual void openScreen() = 0;
  virtual void setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2) = 0;
  virtual void setWindow(float x1, float y1, float x2, float y2, YAxis axis) = 0;
  virtual void plot(Point p, int16_t colour) = 0;
  virtual void drawLine(Point a, Point b, int16_t colour, Shape shape) = 0;
  virtual void drawCircle(Point centre, float radius, int16_t colour) = 0;
  virtual void floodFill(Point seed, int16_t fill, int16_t border) = 0;
  virtual int16_t pointColour(Point p) = 0;
  virtual void setPalette(int16_t attribute, int16_t colour) = 0;
  virtual void clearScreen() = 0;
  virtual void printLine(std::string_view text) = 0;

  // Sound, keyboard, clock, random numbers, the end.
  virtual void tone(int16_t frequency, float durationTicks) = 0;
  virtual void setForegroundMusic() = 0;
  virtual void sleepSeconds(int32_t n) = 0;
  virtual std::string pollKey() = 0;
  virtual float timerSeconds() = 0;
  virtual float random() = 0;
  virtual void seedRandom(double seed) = 0;
  // Never returns: it unwinds the show (see ShowEnded).
  [[noreturn]] virtual void endShow(EndKind kind) = 0;

  // The one file the show reads, found by its name (see services/data_file.h). Not part of
  // the call trace.
  virtual DataFile openDataFile(const char* name, uint64_t maxBytes) = 0;

  void plot(Point p) { plot(p, kDefaultColour); }
  [[noreturn]] void endShow() {
    endShow(EndKind::Normal);
    std::abort();  // endShow(kind) never returns
  }
};

// Thrown by endShow and caught by the front-end that runs the show.
struct ShowEnded {
  EndKind kind = EndKind::Normal;
};

// Thrown by a front-end's services when the show must stop from outside (the window closed,
// a signal, the recording cut). Not an end the show chose.
struct ShowStopped {};

}  // namespace vesmar
