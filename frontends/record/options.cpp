// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/record/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vesmar::record {
namespace {

// The whole text must be one number: from_chars stops at the first character it can't use, so
// "1.5s" leaves ptr short of end and is refused. It also reads "inf" and "nan", which isfinite
// turns away. A refused text such as "12x" may still have stored 12 in `value`, so callers must go
// by the result.
bool readSeconds(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value) && value >= 0.0;
}

// For an unsigned type from_chars takes no minus sign, so "-1" fails instead of wrapping to a huge
// count, and a number beyond 64 bits fails as out of range.
bool readCount(const std::string& text, uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// A whole number from lo to hi into `out`.
bool readInt(const std::string& text, uint64_t lo, uint64_t hi, int& out) {
  // The range is checked at 64 bits, before the narrowing cast: 4294967297 is refused rather than
  // cut down to 1. `out` keeps its old value on failure.
  uint64_t count = 0;
  if (!readCount(text, count) || count < lo || count > hi) return false;
  out = static_cast<int>(count);
  return true;
}

// An empty name is refused because an empty string in Options means the output isn't wanted;
// "--png=" would otherwise be silently ignored.
bool readFileName(const std::string& text, std::string& out) {
  if (text.empty()) return false;
  out = text;
  return true;
}

// One option: its name, what its value must be (nullptr: it takes none) and how the value is
// taken into the options; false when the value is not what it wants.
struct OptionRule {
  std::string_view name;
  // Also the middle of the error message: "NAME wants ..., not 'VALUE'".
  const char* wants;
  // Called once for each time the option appears, so a repeated option overwrites its earlier
  // value unless the rule appends.
  bool (*take)(const std::string& value, Options& options);
};

constexpr OptionRule kRules[] = {
    {"--help", nullptr, [](const std::string&, Options& o) { return o.help = true; }},
    {"--version", nullptr, [](const std::string&, Options& o) { return o.version = true; }},
    {"--calm", nullptr, [](const std::string&, Options& o) { return o.calm = o.videoSettings.calm = true; }},
    {"--time", "seconds since midnight, at least 0 and less than 86400",
     [](const std::string& v, Options& o) {
       double seconds = 0.0;
       if (!readSeconds(v, seconds) || seconds >= 86400.0) return false;
       o.startSeconds = seconds;
       return true;
     }},
    {"--key-at-poll", "a poll number from 1",
     [](const std::string& v, Options& o) {
       uint64_t poll = 0;
       if (!readCount(v, poll) || poll == 0) return false;
       // Appended, so repeats add up, in the order given and not sorted.
       o.keys.atPoll.push_back(poll);
       return true;
     }},
    {"--key-at", "virtual seconds",
     [](const std::string& v, Options& o) {
       double seconds = 0.0;
       if (!readSeconds(v, seconds)) return false;
       o.keys.atSeconds.push_back(seconds);
       return true;
     }},
    {"--max-calls", "a number of calls",
     [](const std::string& v, Options& o) {
       uint64_t calls = 0;
       if (!readCount(v, calls)) return false;
       // Zero is a limit too: the optional tells "--max-calls 0" from no limit at all.
       o.maxCalls = calls;
       return true;
     }},
    {"--until", "virtual seconds", [](const std::string& v, Options& o) { return readSeconds(v, o.until); }},
    {"--trace", "a file name", [](const std::string& v, Options& o) { return readFileName(v, o.trace); }},
    {"--png", "a file name", [](const std::string& v, Options& o) { return readFileName(v, o.png); }},
    {"--wav", "a file name", [](const std::string& v, Options& o) { return readFileName(v, o.wav); }},
    {"--gif", "a file name", [](const std::string& v, Options& o) { return readFileName(v, o.gif); }},
    {"--fps", "frames per second, 1 to 100",
     [](const std::string& v, Options& o) { return readInt(v, 1, 100, o.fps); }},
    {"--rate", "samples per second, 8000 to 192000",
     [](const std::string& v, Options& o) { return readInt(v, 8000, 192000, o.rate); }},
    {"--video", "a file ending in .mp4, .webm, .mkv or .avi",
     [](const std::string& v, Options& o) {
       if (v == "-") return readFileName(v, o.video);  // refused below, with the reason
       const std::optional<VideoFormat> format = videoFormatFor(v);
       if (!format) return false;
       // Name and format are set together, so a second --video replaces both.
       o.video = v;
       o.videoFormat = *format;
       return true;
     }},
    {"--scale", "1, 2 or 4",
     [](const std::string& v, Options& o) {
       return readInt(v, 1, 4, o.videoSettings.scale) && o.videoSettings.scale != 3;
     }},
    {"--quality", "a quality level, 0 (best) to 51 (.mp4) or 63 (.webm)",
     [](const std::string& v, Options& o) { return readInt(v, 0, 63, o.videoSettings.quality); }},
    {"--preset", "a preset name",
     [](const std::string& v, Options& o) { return readFileName(v, o.videoSettings.preset); }},
    {"--workers", "a number of workers, 1 to 256",
     [](const std::string& v, Options& o) { return readInt(v, 1, 256, o.videoSettings.workers); }},
};

// Only the exact name matches. The pointer is into the static table and stays valid.
const OptionRule* ruleFor(std::string_view name) {
  for (const OptionRule& rule : kRules) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// What the options ask for together that no single one can check.
bool checkTogether(const Options& options, std::string& error) {
  // Tested before the video settings, since "-" has no ending to choose a format by and
  // videoFormat is not set from it.
  if (options.video == "-") {
    error =
        "--video cannot go to standard output (a video file is written out of order): give a file "
        "name";
    return false;
  }
  int toStandardOutput = 0;
  for (const std::string* path : {&options.trace, &options.png, &options.wav, &options.gif}) {
    if (*path == "-") ++toStandardOutput;
  }
  if (toStandardOutput > 1) {
    error = "only one of --trace, --png, --wav and --gif can be '-' (standard output)";
    return false;
  }
  // Left until all arguments are read, because --quality or --scale may come before the --video
  // that decides the format.
  if (!options.video.empty() && !checkVideoSettings(options.videoFormat, options.videoSettings, error)) return false;
  return true;
}

}  // namespace

// Arguments are taken left to right and the first mistake ends the reading, even after --help.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    // --name=value reads as --name value.
    std::string_view name = args[i];
    // Stays empty for "--png" but holds an empty string for "--png=", which counts as a value
    // given.
    std::optional<std::string> value;
    // Split at the first '=' only: "--png=a=b.png" gives the value "a=b.png".
    if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    const OptionRule* rule = ruleFor(name);
    if (rule == nullptr) {
      error = "unknown argument '" + args[i] + "'";
      return std::nullopt;
    }
    if (rule->wants == nullptr && value) {
      error = std::string(name) + " takes no value";
      return std::nullopt;
    }
    if (rule->wants != nullptr && !value) {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      // The next argument is the value whatever it looks like, which lets "-" through; "--png
      // --gif" names a file "--gif".
      value = args[++i];
    }
    // Rules without a value return true, so the message below is reached only with `wants` and
    // `value` both set.
    if (!rule->take(value.value_or(""), options)) {
      error = std::string(name) + " wants " + rule->wants + ", not '" + *value + "'";
      return std::nullopt;
    }
  }
  if (!checkTogether(options, error)) return std::nullopt;
  return options;
}

}  // namespace vesmar::record
