#include "frontends/record/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vesmar::record {
namespace {

bool readSeconds(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value) && value >= 0.0;
}

bool readCount(const std::string& text, uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "--help" || name == "--version" || name == "--calm") {
      if (inlineValue) {
        error = name + " takes no value";
        return std::nullopt;
      }
      (name == "--help" ? options.help : name == "--version" ? options.version : options.calm) = true;
      continue;
    }
    const auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string text;
    const bool known = name == "--time" || name == "--key-at-poll" || name == "--key-at" || name == "--max-calls" ||
                       name == "--until" || name == "--trace" || name == "--png" || name == "--wav" ||
                       name == "--gif" || name == "--fps" || name == "--rate" || name == "--video" ||
                       name == "--scale" || name == "--quality" || name == "--preset" || name == "--workers";
    if (!known) {
      error = "unknown argument '" + args[i] + "'";
      return std::nullopt;
    }
    if (!value(text)) {
      error = name + " needs a value";
      return std::nullopt;
    }
    const auto bad = [&](const char* what) {
      error = name + " wants " + what + ", not '" + text + "'";
      return std::nullopt;
    };
    double seconds = 0.0;
    uint64_t count = 0;
    if (name == "--time") {
      if (!readSeconds(text, seconds) || seconds >= 86400.0) {
        return bad("seconds since midnight, at least 0 and less than 86400");
      }
      options.startSeconds = seconds;
    } else if (name == "--key-at-poll") {
      if (!readCount(text, count) || count == 0) return bad("a poll number from 1");
      options.keys.atPoll.push_back(count);
    } else if (name == "--key-at") {
      if (!readSeconds(text, seconds)) return bad("virtual seconds");
      options.keys.atSeconds.push_back(seconds);
    } else if (name == "--max-calls") {
      if (!readCount(text, count)) return bad("a number of calls");
      options.maxCalls = count;
    } else if (name == "--until") {
      if (!readSeconds(text, seconds)) return bad("virtual seconds");
      options.until = seconds;
    } else if (name == "--fps") {
      if (!readCount(text, count) || count < 1 || count > 100) return bad("frames per second, 1 to 100");
      options.fps = static_cast<int>(count);
    } else if (name == "--rate") {
      if (!readCount(text, count) || count < 8000 || count > 192000) return bad("samples per second, 8000 to 192000");
      options.rate = static_cast<int>(count);
    } else if (name == "--scale") {
      if (!readCount(text, count) || (count != 1 && count != 2 && count != 4)) return bad("1, 2 or 4");
      options.videoSettings.scale = static_cast<int>(count);
    } else if (name == "--quality") {
      if (!readCount(text, count) || count > 63) return bad("a quality level, 0 (best) to 51 (.mp4) or 63 (.webm)");
      options.videoSettings.quality = static_cast<int>(count);
    } else if (name == "--preset") {
      if (text.empty()) return bad("a preset name");
      options.videoSettings.preset = text;
    } else if (name == "--workers") {
      if (!readCount(text, count) || count < 1 || count > 256) return bad("a number of workers, 1 to 256");
      options.videoSettings.workers = static_cast<int>(count);
    } else if (name == "--video") {
      const std::optional<VideoFormat> format = videoFormatFor(text);
      if (!format) return bad("a file ending in .mp4, .webm, .mkv or .avi");
      options.video = text;
      options.videoFormat = *format;
    } else {
      if (text.empty()) return bad("a file name");
      (name == "--trace" ? options.trace : name == "--png" ? options.png : name == "--wav" ? options.wav : options.gif) =
          text;
    }
  }
  if (!options.video.empty() && !checkVideoSettings(options.videoFormat, options.videoSettings, error)) {
    return std::nullopt;
  }
  if (options.calm && !options.video.empty()) {
    error = "--calm is for the PNG and the GIF; the video shows the show as it is";
    return std::nullopt;
  }
  return options;
}

}  // namespace vesmar::record
