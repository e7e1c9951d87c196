// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A progress line on standard error for a long recording, redrawn in place while standard
// error is a terminal: virtual time done of the expected length, the share done, the speed
// against real time, the time still to wait and the bytes written so far.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vesmar::record {

// How long a whole show lasts on the virtual clock when nobody presses a key, in seconds: the
// estimate for a recording that only learns its length when it ends. Shows seeded through the
// day come out within about six minutes of it: 4720 to 5110 s for --time 0, 21600, 43200 and
// 64800 (bench/figures.sh prints them).
inline constexpr double kWholeShowSeconds = 80.0 * 60.0;

// A size as people read it: 512 B, 40 kB, 897 MB.
std::string bytesText(uint64_t bytes);

class Progress {
 public:
  // `expected`: virtual seconds the recording should last; `exact`: that length is known, not
  // estimated. `bytes` says how much has been written so far.
  Progress(bool enabled, double expected, bool exact, std::function<uint64_t()> bytes);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { finish(); }

  // Whether a line is drawn at all: standard error is a terminal.
  static bool wanted();

  // `done` virtual seconds are recorded; redraws the line at most a few times a second.
  void update(double done);
  // Draws the line once more as it ends and moves past it.
  void finish();

  // The line for `done` virtual seconds after `realSeconds` of real time (for tests).
  std::string line(double done, double realSeconds) const;

 private:
  bool enabled_;
  double expected_;
  bool exact_;
  std::function<uint64_t()> bytes_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  double done_ = 0.0;
  bool drawn_ = false;
};

}  // namespace vesmar::record
