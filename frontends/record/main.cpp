// vesmar-record: the show on a virtual clock, without a window. Tones and sleeps advance the
// clock and nothing waits for real, so the same options always give the same recording: the
// call trace, the last screen, the sound and an animation of the screen.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "frontends/kit/calm.h"
#include "frontends/kit/local_clock.h"
#include "frontends/kit/programs.h"
#include "frontends/kit/show_outcome.h"
#include "frontends/record/options.h"
#include "frontends/record/pictures.h"
#include "frontends/record/progress.h"
#include "frontends/record/video.h"
#include "frontends/record/virtual_port.h"
#include "services/machine.h"
#include "services/speaker.h"
#include "services/trace.h"
#include "show/show.h"

namespace vesmar::record {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr && f != stdout) std::fclose(f);
  }
};

// One run of the show on the virtual clock, built the same way each time from the options.
struct ShowRun {
  VirtualPort port;
  Machine machine;
  TracingServices traced;
  ShowOutcome outcome;

  ShowRun(const Options& options, double start, std::FILE* trace)
      : port(start, options.keys, options.until), machine(port), traced(machine, trace) {
    if (options.maxCalls) traced.setCallLimit(*options.maxCalls);
    port.onIdleForever = [this] { traced.requestStop(); };
  }

  // Plays the show until it ends itself or the recording stops it.
  void play() {
    outcome = runShow(machine, [this](Services&) { RunShow(traced); });
    if (outcome.kind == ShowOutcome::Kind::Stopped && port.stopReason() == StopReason::None) {
      port.setStopReason(StopReason::CallLimit);
    }
  }
};

uint64_t fileBytes(std::FILE* file) {
  if (file == nullptr) return 0;
  const long at = std::ftell(file);
  return at > 0 ? static_cast<uint64_t>(at) : 0;
}

int run(const Options& options) {
  std::unique_ptr<std::FILE, FileCloser> traceFile;
  if (!options.trace.empty()) {
    traceFile.reset(options.trace == "-" ? stdout : std::fopen(options.trace.c_str(), "wb"));
    if (!traceFile) {
      std::perror(options.trace.c_str());
      return 1;
    }
  }
  std::optional<VideoWriter> video;
  if (!options.video.empty()) {
    video.emplace(options.video, options.videoFormat, options.videoSettings);
    std::string error;
    if (!video->open(error)) {
      std::fprintf(stderr, "vesmar-record: %s\n", error.c_str());
      return 1;
    }
  }

  // Every worker that replays the show for the video starts its clock at the same time.
  const double start = options.startSeconds ? *options.startSeconds : localSecondsSinceMidnight();
  ShowRun show(options, start, traceFile.get());
  VirtualPort& port = show.port;
  Machine& machine = show.machine;
  TracingServices& traced = show.traced;

  std::optional<Speaker> speaker;
  std::optional<Speaker> videoSpeaker;
  if (!options.wav.empty()) speaker.emplace(options.rate);
  if (video) videoSpeaker.emplace(kVideoSampleRate);
  port.onTone = [&](const ToneEvent& tone) {
    if (speaker) speaker->schedule(tone);
    if (videoSpeaker) videoSpeaker->schedule(tone);
  };
  port.onStopSound = [&](double at) {
    if (speaker) speaker->stop(at);
    if (videoSpeaker) videoSpeaker->stop(at);
  };
  std::optional<GifRecorder> gif;
  if (!options.gif.empty()) {
    gif.emplace(options.fps, options.calm);
    std::string error;
    if (!gif->open(options.gif, error)) {
      std::fprintf(stderr, "vesmar-record: %s\n", error.c_str());
      return 1;
    }
  }
  // A whole show recorded into a file takes a while: a line on the terminal says how far it is.
  // A video shows it while it encodes, when the show's length is known.
  const bool longRecording = !options.gif.empty() || (!options.trace.empty() && options.trace != "-");
  Progress progress(longRecording && Progress::wanted(), std::min(options.until, kWholeShowSeconds),
                    std::isfinite(options.until) && options.until <= kWholeShowSeconds, [&] {
                      return fileBytes(traceFile.get()) + (gif ? gif->bytesWritten() : 0);
                    });
  FrameClock frames;
  port.onAdvance = [&](double from, double to) {
    if (gif) gif->advance(machine.screen(), from, to);
    if (video) frames.advance(to, traced.calls());
    progress.update(to);
  };

  show.play();
  const ShowOutcome& outcome = show.outcome;
  progress.update(port.now());
  progress.finish();

  int status = 0;
  bool outputFailed = false;
  if (!traced.flush()) {
    std::fprintf(stderr, "vesmar-record: %s: the trace could not be written\n", options.trace.c_str());
    outputFailed = true;
  }
  traceFile.reset();

  const double duration = port.now();
  std::string error;
  if (!options.png.empty() &&
      !writePng(options.png, machine.screen().pixels(), CalmPalette(options.calm).shown(machine.screen()), error)) {
    std::fprintf(stderr, "vesmar-record: %s\n", error.c_str());
    outputFailed = true;
  }
  if (speaker) {
    error.clear();
    const auto samples = static_cast<int64_t>(std::nearbyint(duration * options.rate));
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

  const bool played = outcome.kind == ShowOutcome::Kind::Ended || outcome.kind == ShowOutcome::Kind::Stopped;
  if (video && !outputFailed && played) {
    error.clear();
    const Replay replay = [&options, start](const AdvanceHook& hook) {
      ShowRun again(options, start, nullptr);
      again.port.onAdvance = [&](double from, double to) { hook(again.machine.screen(), from, to, again.traced.calls()); };
      again.play();
    };
    const double length = frameTime(frames.frames());
    Progress encoding(Progress::wanted(), length, true, [&] { return video->bytesWritten(); });
    if (!video->write(frames, *videoSpeaker, replay, [&](double seconds) { encoding.update(seconds); }, error)) {
      encoding.finish();
      std::fprintf(stderr, "vesmar-record: %s: %s\n", options.video.c_str(), error.c_str());
      outputFailed = true;
    } else {
      // Done: the line ends at the whole length, whichever worker's report came last.
      encoding.update(length);
      encoding.finish();
      std::fprintf(stderr, "vesmar-record: %s: %lld frames, %.3f s, %s, %d workers, %lld stretches\n",
                   options.video.c_str(), static_cast<long long>(frames.frames()), length,
                   bytesText(video->bytesWritten()).c_str(), video->workers(),
                   static_cast<long long>(video->stretches()));
    }
  }

  const char* how = "the show ended";
  if (!played) {
    std::fputs(outcomeReport(kRecorderProgram, outcome).c_str(), stderr);
    how = outcome.kind == ShowOutcome::Kind::DataFileFailed ? "the data file failed" : "the show failed";
    status = 1;
  } else if (outcome.kind == ShowOutcome::Kind::Stopped) {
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
  // A file that outgrows the size limit fails its writes (EFBIG) and is reported, rather than
  // the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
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
        "  --wav FILE        write the speaker's sound as mono 16-bit PCM\n"
        "  --rate HZ         samples per second of the WAV (default 44100)\n"
        "  --gif FILE        write an animated GIF of the screen\n"
        "  --fps N           frames per second of the GIF (default 10)\n"
        "  --video FILE      write a video with sound, 60 frames a second; the kind by the name:\n"
        "                    .mp4 (H.264, AAC), .webm (VP9, Opus), .mkv (lossless FFV1, FLAC),\n"
        "                    .avi (lossless ZMBV, PCM)\n"
        "  --scale N         pixels of the video per screen pixel each way: 1, 2 or 4\n"
        "                    (default 2; 1 for lossless)\n"
        "  --quality Q       constant quality, lower is better: .mp4 0 to 51 (default 18),\n"
        "                    .webm 0 to 63 (default 20)\n"
        "  --preset NAME     encoder speed: .mp4 ultrafast .. veryslow (default veryfast),\n"
        "                    .webm realtime (default) or good\n"
        "  --workers N       encode with N workers at once (default: one per processor)\n"
        "  --calm            the PNG and the GIF as calm mode shows them: the background\n"
        "                    always black, the dots in their colours (the show and its trace\n"
        "                    unchanged; not with --video)\n"
        "  --help, --version\n",
        vesmar::kDataFileSearchSummary);
    return 0;
  }
  if (options->version) {
    std::printf("%s\n", vesmar::versionLine(vesmar::kRecorderProgram).c_str());
    return 0;
  }
  return run(*options);
}
