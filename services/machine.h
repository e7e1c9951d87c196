// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The services as the show sees them, built on a front-end's port: the screen in memory, the
// tone schedule with its foreground rule, the keyboard rules, the clock and the random sequence.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/data_file.h"
#include "services/port.h"
#include "services/random.h"
#include "services/screen.h"
#include "services/services.h"

namespace vesmar {

inline constexpr double kTicksPerSecond = 18.2;

// Clock ticks that sleepSeconds(n) waits: 18 n + round(n / 5).
double sleepTicks(int32_t n);

// The whole hundredths of a second in `seconds` (since midnight), as timerSeconds gives them:
// a time typed as 1.13 is 113 hundredths, although the double nearest 1.13 lies below it and
// 1.13 * 100 comes out as 112.99999999999999.
int64_t timerHundredths(double seconds);

class Machine final : public Services {
 public:
  explicit Machine(Port& port) : port_(port) {}

  void openScreen() override;
  void setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override;
  void setWindow(float x1, float y1, float x2, float y2, YAxis axis) override;
  void plot(Point p, int16_t colour) override;
  void drawLine(Point a, Point b, int16_t colour, Shape shape) override;
  void drawCircle(Point centre, float radius, int16_t colour) override;
  void floodFill(Point seed, int16_t fill, int16_t border) override;
  int16_t pointColour(Point p) override;
  void setPalette(int16_t attribute, int16_t colour) override;
  void clearScreen() override;
  void printLine(std::string_view text) override;
  void tone(int16_t frequency, float durationTicks) override;
  void setForegroundMusic() override;
  void sleepSeconds(int32_t n) override;
  std::string pollKey() override;
  float timerSeconds() override;
  float random() override;
  void seedRandom(double seed) override;
  [[noreturn]] void endShow(EndKind kind) override;
  DataFile openDataFile(const char* name, uint64_t maxBytes) override;
  using Services::endShow;
  using Services::plot;

  // Read it only while holding the port's screen lock.
  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  // When the tones asked for so far will have finished, on the port's timeline.
  double toneBusyUntil() const { return busyUntil_; }
  // The last text printed and the reason the data file could not be opened, for the
  // front-end's report of a failed start.
  const std::string& lastPrinted() const { return lastPrinted_; }
  const std::string& dataFileError() const { return dataFile_.file.error; }
  // Where the data file was looked for and what was found; the search's inputs are the
  // process's own unless set here first.
  const DataFileLookup& dataFileLookup() const { return dataFile_; }
  void setDataFileSearch(DataFileSearchInputs inputs) { search_ = std::move(inputs); }
  // Directories looked in before the usual search (a front-end's own), each with where it
  // came from; `path` names the directory.
  void setFirstDataDirs(std::vector<DataFilePlace> dirs) { firstDirs_ = std::move(dirs); }

 private:
  template <class F>
  void draw(F&& change);
  void other() { emptyPolls_ = 0; }

  Port& port_;
  Screen screen_;
  RandomSequence random_;
  double busyUntil_ = -1.0e300;  // no tone yet
  int emptyPolls_ = 0;
  std::string lastPrinted_;
  std::optional<DataFileSearchInputs> search_;
  std::vector<DataFilePlace> firstDirs_;
  DataFileLookup dataFile_;
};

}  // namespace vesmar
