#pragma once
// The recorder's command line.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frontends/record/virtual_port.h"

namespace vesmar::record {

struct Options {
  std::optional<double> startSeconds;  // seconds since midnight; none: the system clock's
  KeySchedule keys;
  std::optional<uint64_t> maxCalls;
  double until = std::numeric_limits<double>::infinity();
  std::string trace;  // "-" for standard output
  std::string png;
  std::string wav;
  std::string gif;
  int fps = 10;
  bool help = false;
  bool version = false;
};

inline constexpr const char* kUsage =
    "usage: vesmar-record [--time S] [--key-at-poll N]... [--key-at S]... [--max-calls N] [--until S]"
    " [--trace FILE|-] [--png FILE] [--wav FILE] [--gif FILE [--fps N]] [--help] [--version]";

// Reads the arguments; on a mistake returns nothing and says what was wrong in `error`.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace vesmar::record
