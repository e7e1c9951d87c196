// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The recorder's command line.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frontends/record/video.h"
#include "frontends/record/virtual_port.h"

namespace vesmar::record {

struct Options {
  std::optional<double> startSeconds;  // seconds since midnight; none: the system clock's
  KeySchedule keys;
  std::optional<uint64_t> maxCalls;
  double until = std::numeric_limits<double>::infinity();
  // The outputs; "-" is standard output (for one of them at most).
  std::string trace;
  std::string png;
  std::string wav;
  std::string gif;
  int fps = 10;
  int rate = 44100;  // of the WAV file
  std::string video;
  VideoFormat videoFormat = VideoFormat::Mp4;
  VideoSettings videoSettings;
  bool calm = false;  // the pictures as calm mode shows them
  bool help = false;
  bool version = false;
};

inline constexpr const char* kUsage =
    "usage: vesmar-record [--time S] [--key-at-poll N]... [--key-at S]... [--max-calls N] [--until "
    "S]"
    " [--trace FILE|-] [--png FILE|-] [--wav FILE|- [--rate HZ]] [--gif FILE|- [--fps N]]"
    " [--video FILE [--scale N] [--quality Q] [--preset NAME] [--workers N]] [--calm]"
    " [--help] [--version]";

// Reads the arguments; on a mistake returns nothing and says what was wrong in `error`.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace vesmar::record
