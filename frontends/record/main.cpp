// vesmar-record: the show on a virtual clock, without a window. Tones and sleeps advance the
// clock and nothing waits for real, so the same options always give the same recording: the
// call trace, the last screen, the sound and an animation of the screen.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "frontends/record/options.h"
#include "frontends/record/pictures.h"
#include "frontends/record/virtual_port.h"
#include "logo/logo.h"
#include "services/machine.h"
#include "services/speaker.h"
#include "services/trace.h"
#include "show/show.h"

#ifndef VESMAR_VERSION
#define VESMAR_VERSION "unknown"
#endif

namespace vesmar::record {
namespace {

constexpr int kSampleRate = 44100;

double systemSecondsSinceMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto sinceEpoch = now.time_since_epoch();
  const double fraction =
      std::chrono::duration<double>(sinceEpoch - std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch)).count();
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + std::fmax(fraction, 0.0);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr && f != stdout) std::fclose(f);
  }
};

int run(const Options& options) {
  std::unique_ptr<std::FILE, FileCloser> traceFile;
  if (!options.trace.empty()) {
    traceFile.reset(options.trace == "-" ? stdout : std::fopen(options.trace.c_str(), "wb"));
    if (!traceFile) {
      std::perror(options.trace.c_str());
      return 1;
    }
  }

  VirtualPort port(options.startSeconds ? *options.startSeconds : systemSecondsSinceMidnight(), options.keys,
                   options.until);
  Machine machine(port);
  TracingServices traced(machine, traceFile.get());
  if (options.maxCalls) traced.setCallLimit(*options.maxCalls);
  port.onIdleForever = [&traced] { traced.requestStop(); };

  std::optional<Speaker> speaker;
  if (!options.wav.empty()) {
    speaker.emplace(kSampleRate);
    port.onTone = [&speaker](const ToneEvent& tone) { speaker->schedule(tone); };
    port.onStopSound = [&speaker](double at) { speaker->stop(at); };
  }
  std::optional<GifRecorder> gif;
  if (!options.gif.empty()) {
    gif.emplace(options.fps);
    std::string error;
    if (!gif->open(options.gif, error)) {
      std::fprintf(stderr, "vesmar-record: %s\n", error.c_str());
      return 1;
    }
    port.onAdvance = [&gif, &machine](double from, double to) { gif->advance(machine.screen(), from, to); };
  }

  // The show runs until it ends itself or the recording stops it.
  std::optional<EndKind> ended;
  try {
    RunShow(traced);
    ended = EndKind::Normal;
  } catch (const ShowEnded& end) {
    ended = end.kind;
  } catch (const ShowStopped&) {
    if (port.stopReason() == StopReason::None) port.setStopReason(StopReason::CallLimit);
  }

  int status = 0;
  bool outputFailed = false;
  if (!traced.flush()) {
    std::fprintf(stderr, "vesmar-record: %s: the trace could not be written\n", options.trace.c_str());
    outputFailed = true;
  }
  traceFile.reset();

  const double duration = port.now();
  std::string error;
  if (!options.png.empty() && !writePng(options.png, machine.screen().pixels(), machine.screen().palette(), error)) {
    std::fprintf(stderr, "vesmar-record: %s\n", error.c_str());
    outputFailed = true;
  }
  if (speaker) {
    error.clear();
    const auto samples = static_cast<int64_t>(std::nearbyint(duration * kSampleRate));
    if (!writeWav(options.wav, *speaker, samples, error)) {
      std::fprintf(stderr, "vesmar-record: %s\n", error.c_str());
      outputFailed = true;
    }
  }
  if (gif) {
    error.clear();
    if (!gif->finish(machine.screen(), error)) {
      std::fprintf(stderr, "vesmar-record: %s: %s\n", options.gif.c_str(), error.c_str());
      outputFailed = true;
    }
  }

  const char* how = "the show ended";
  if (ended == EndKind::DataFileFailed) {
    std::fputs(dataFileFailureReport("vesmar-record", kLogoFailureText, machine.dataFileLookup(), kLogoFileBytes).c_str(),
               stderr);
    how = "the data file failed";
    status = 1;
  } else if (!ended) {
    switch (port.stopReason()) {
      case StopReason::CallLimit:
        how = "cut at --max-calls";
        break;
      case StopReason::TimeLimit:
        how = "cut at --until";
        break;
      case StopReason::WaitsForKey:
        how = "stopped: the show polls for a key that will never come";
        break;
      case StopReason::SleepsForever:
        how = "stopped: the show sleeps until a key that will never come";
        break;
      case StopReason::None:
        break;
    }
  }
  std::fprintf(stderr, "vesmar-record: %.6f virtual seconds, %llu calls, %s\n", duration,
               static_cast<unsigned long long>(traced.calls()), how);
  return outputFailed ? 1 : status;
}

}  // namespace
}  // namespace vesmar::record

int main(int argc, char** argv) {
  using namespace vesmar::record;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<Options> options = parseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "vesmar-record: %s\n%s\n", error.c_str(), kUsage);
    return 2;
  }
  if (options->help) {
    std::printf("%s\n\n", kUsage);
    std::printf(
        "Plays the show headless on a virtual clock (tones and sleeps advance it; nothing waits).\n"
        "The same options give the same recording.\n"
        "%s\n"
        "  --time S          seconds since midnight at the start of the clock (default: now)\n"
        "  --key-at-poll N   a key waits in the buffer just before the N-th pollKey (repeatable)\n"
        "  --key-at S        a key goes down S virtual seconds after the start (repeatable)\n"
        "  --max-calls N     cut the recording after N service calls\n"
        "  --until S         cut the recording after S virtual seconds\n"
        "  --trace FILE      write the call trace, one line per call ('-': standard output)\n"
        "  --png FILE        write the screen at the stop as an indexed PNG\n"
        "  --wav FILE        write the speaker's sound as mono 16-bit PCM at 44100 Hz\n"
        "  --gif FILE        write an animated GIF of the screen\n"
        "  --fps N           frames per second of the GIF (default 10)\n"
        "  --help, --version\n",
        vesmar::kDataFileSearchSummary);
    return 0;
  }
  if (options->version) {
    std::printf("vesmar-record %s\n", VESMAR_VERSION);
    return 0;
  }
  return run(*options);
}
