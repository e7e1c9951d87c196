// SPDX-License-Identifier: GPL-2.0-or-later
// vesmar-record: the show on a virtual clock, without a window. Tones and sleeps advance the
// clock and nothing waits for real, so the same options always give the same recording: the
// call trace, the last screen, the sound and an animation of the screen.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/kit/calm.h"
#include "frontends/kit/local_clock.h"
#include "frontends/kit/programs.h"
#include "frontends/kit/show_outcome.h"
#include "frontends/output/output_file.h"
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
  // The show ended itself or was cut: not a failed start or a fault.
  bool played() const { return outcome.kind == ShowOutcome::Kind::Ended || outcome.kind == ShowOutcome::Kind::Stopped; }
};

uint64_t fileBytes(std::FILE* file) {
  if (file == nullptr) return 0;
  const long at = std::ftell(file);
  return at > 0 ? static_cast<uint64_t>(at) : 0;
}

// One file output of the recording (the trace, the PNG, the WAV, the GIF): its temporary,
// or standard output, opened before the show starts.
struct Output {
  OutputFile file;
  bool wanted = false;

  // Opens `path` when one is given; says what is wrong on standard error.
  bool open(const std::string& path) {
    wanted = !path.empty();
    if (!wanted) return true;
    std::string error;
    if (file.open(path, true, error)) return true;
    std::fprintf(stderr, "vesmar-record: %s\n", error.c_str());
    return false;
  }
  // A stream of its own over the file, for writers that close what they write with.
  std::FILE* stream() const {
    const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 3);
    std::FILE* opened = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (opened == nullptr && fd >= 0) ::close(fd);
    return opened;
  }
  // Reports a failure to write it.
  void failed(const std::string& why) const {
    std::fprintf(stderr, "vesmar-record: %s: %s\n", file.path().c_str(), why.c_str());
  }
};

// A recording: the outputs are opened first, the show is played on the virtual clock with
// each output taking what it needs as it goes, then the outputs are written out, the video
// encoded from replays of the show, and every file given its name once all are complete. A
// failure anywhere leaves the older files of those names as they were.
class Recording {
 public:
  explicit Recording(const Options& options)
      : options_(options), start_(options.startSeconds ? *options.startSeconds : localSecondsSinceMidnight()) {}

  int run() {
    if (!openOutputs()) return 1;
    play();
    bool written = show_->played() && writeOutputs();
    if (written && video_) written = encodeVideo();
    if (written) written = nameOutputs();
    reportEnd();
    return written && show_->played() ? 0 : 1;
  }

 private:
  // Every output before the show starts: a bad one fails at once, with nothing written.
  bool openOutputs() {
    if (!trace_.open(options_.trace) || !png_.open(options_.png) || !wav_.open(options_.wav) ||
        !gif_.open(options_.gif)) {
      return false;
    }
    if (trace_.wanted) {
      traceStream_.reset(trace_.stream());
      if (!traceStream_) {
        trace_.failed(std::strerror(errno));
        return false;
      }
    }
    if (gif_.wanted) {
      gifWriter_.emplace(options_.fps, options_.calm);
      std::string error;
      const int fd = ::fcntl(gif_.file.fd(), F_DUPFD_CLOEXEC, 3);
      if (fd < 0 || !gifWriter_->open(fd, error)) {
        gif_.failed(fd < 0 ? std::strerror(errno) : error);
        return false;
      }
    }
    if (!options_.video.empty()) {
      video_.emplace(options_.video, options_.videoFormat, options_.videoSettings);
      std::string error;
      if (!video_->open(error)) {
        std::fprintf(stderr, "vesmar-record: %s\n", error.c_str());
        return false;
      }
    }
    return true;
  }

  // Plays the show once, the sound scheduled on the speakers and the GIF's frames taken as
  // the virtual clock advances.
  void play() {
    show_.emplace(options_, start_, traceStream_.get());
    if (wav_.wanted) speaker_.emplace(options_.rate);
    if (video_) videoSpeaker_.emplace(kVideoSampleRate);
    show_->port.onTone = [this](const ToneEvent& tone) {
      if (speaker_) speaker_->schedule(tone);
      if (videoSpeaker_) videoSpeaker_->schedule(tone);
    };
    show_->port.onStopSound = [this](double at) {
      if (speaker_) speaker_->stop(at);
      if (videoSpeaker_) videoSpeaker_->stop(at);
    };
    // A whole show recorded into a file takes a while: a line on the terminal says how far it
    // is. A video shows it while it encodes, when the show's length is known.
    const bool longRecording = gifWriter_ || (trace_.wanted && options_.trace != "-");
    Progress progress(longRecording && Progress::wanted(), std::min(options_.until, kWholeShowSeconds),
                      std::isfinite(options_.until) && options_.until <= kWholeShowSeconds,
                      [this] { return fileBytes(traceStream_.get()) + (gifWriter_ ? gifWriter_->bytesWritten() : 0); });
    show_->port.onAdvance = [&](double from, double to) {
      if (gifWriter_) gifWriter_->advance(show_->machine.screen(), from, to);
      if (video_) frames_.advance(to, show_->traced.calls());
      progress.update(to);
    };
    show_->play();
    progress.update(show_->port.now());
    progress.finish();
  }

  // The trace, the PNG, the WAV and the GIF completed in their temporaries.
  bool writeOutputs() {
    bool ok = true;
    if (!show_->traced.flush() || (traceStream_ && std::fflush(traceStream_.get()) != 0)) {
      trace_.failed(std::string("the trace could not be written: ") + std::strerror(errno));
      ok = false;
    }
    if (traceStream_ && std::fclose(traceStream_.release()) != 0 && ok) {
      trace_.failed(std::strerror(errno));
      ok = false;
    }
    Screen& screen = show_->machine.screen();
    if (png_.wanted) {
      ok = writeWith(png_,
                     [&](std::FILE* file, std::string& error) {
                       return writePng(file, screen.pixels(), CalmPalette(options_.calm).shown(screen), error);
                     }) &&
           ok;
    }
    if (speaker_) {
      const auto samples = static_cast<int64_t>(std::nearbyint(show_->port.now() * options_.rate));
      ok = writeWith(wav_,
                     [&](std::FILE* file, std::string& error) { return writeWav(file, *speaker_, samples, error); }) &&
           ok;
    }
    if (gifWriter_) {
      std::string error;
      if (!gifWriter_->finish(screen, error)) {
        gif_.failed(error);
        ok = false;
      }
    }
    return ok;
  }

  template <typename Write>
  static bool writeWith(const Output& output, const Write& write) {
    std::FILE* file = output.stream();
    std::string error;
    bool ok = file != nullptr && write(file, error);
    if (file == nullptr) error = std::strerror(errno);
    if (file != nullptr && std::fclose(file) != 0 && ok) {
      error = std::strerror(errno);
      ok = false;
    }
    if (!ok) output.failed(error);
    return ok;
  }

  // The video, from replays of the show that start as the first run did; it takes its name
  // when it is complete.
  bool encodeVideo() {
    const Options& options = options_;
    const double start = start_;
    const Replay replay = [&options, start](const AdvanceHook& hook) {
      ShowRun again(options, start, nullptr);
      again.port.onAdvance = [&](double from, double to) {
        hook(again.machine.screen(), from, to, again.traced.calls());
      };
      again.play();
    };
    const double length = frameTime(frames_.frames());
    Progress encoding(Progress::wanted(), length, true, [this] { return video_->bytesWritten(); });
    std::string error;
    if (!video_->write(
            frames_, *videoSpeaker_, replay, [&](double seconds) { encoding.update(seconds); }, error)) {
      encoding.finish();
      std::fprintf(stderr, "vesmar-record: %s: %s\n", options_.video.c_str(), error.c_str());
      return false;
    }
    // Done: the line ends at the whole length, whichever worker's report came last.
    encoding.update(length);
    encoding.finish();
    std::fprintf(stderr, "vesmar-record: %s: %lld frames, %.3f s, %s, %d workers, %lld stretches\n",
                 options_.video.c_str(), static_cast<long long>(frames_.frames()), length,
                 bytesText(video_->bytesWritten()).c_str(), video_->workers(),
                 static_cast<long long>(video_->stretches()));
    return true;
  }

  // Every complete output takes its name.
  bool nameOutputs() {
    bool ok = true;
    for (Output* output : {&trace_, &png_, &wav_, &gif_}) {
      std::string error;
      if (output->wanted && !output->file.commit(error)) {
        output->failed(error);
        ok = false;
      }
    }
    return ok;
  }

  // How the show ended, on standard error.
  void reportEnd() {
    const char* how = "the show ended";
    const ShowOutcome& outcome = show_->outcome;
    if (!show_->played()) {
      std::fputs(outcomeReport(kRecorderProgram, outcome).c_str(), stderr);
      how = outcome.kind == ShowOutcome::Kind::DataFileFailed ? "the data file failed" : "the show failed";
    } else if (outcome.kind == ShowOutcome::Kind::Stopped) {
      switch (show_->port.stopReason()) {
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
    std::fprintf(stderr, "vesmar-record: %.6f virtual seconds, %llu calls, %s\n", show_->port.now(),
                 static_cast<unsigned long long>(show_->traced.calls()), how);
  }

  const Options& options_;
  const double start_;  // every replay for the video starts its clock at the same time
  Output trace_, png_, wav_, gif_;
  std::unique_ptr<std::FILE, FileCloser> traceStream_;
  std::optional<GifRecorder> gifWriter_;
  std::optional<VideoWriter> video_;
  std::optional<ShowRun> show_;
  std::optional<Speaker> speaker_;
  std::optional<Speaker> videoSpeaker_;
  FrameClock frames_;
};

int run(const Options& options) { return Recording(options).run(); }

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
        "  --trace FILE      write the call trace, one line per call\n"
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
        "  --quality Q       constant quality, lower is better: .mp4 0 to 51 (default 16),\n"
        "                    .webm 0 to 63 (default 20)\n"
        "  --preset NAME     encoder speed: .mp4 ultrafast .. veryslow (default veryfast),\n"
        "                    .webm realtime (default) or good\n"
        "  --workers N       encode on N processors at once (default: all; an .mp4 encoder\n"
        "                    takes four); the file is the same whatever N\n"
        "  --calm            the PNG, the GIF and the video as calm mode shows them: the\n"
        "                    background always black, the dots in their colours (the show,\n"
        "                    its trace and its sound unchanged)\n"
        "  --help, --version\n"
        "\n"
        "FILE '-' is standard output (for one of the trace, the PNG, the WAV and the GIF). Every\n"
        "other output is created under a temporary name beside FILE before the show starts and\n"
        "takes the name FILE only when the recording is complete: a recording that fails (or is\n"
        "ended by a signal) leaves an older file of that name as it was, and removes nothing "
        "else.\n",
        vesmar::kDataFileSearchSummary);
    return 0;
  }
  if (options->version) {
    std::printf("%s\n", vesmar::versionLine(vesmar::kRecorderProgram).c_str());
    return 0;
  }
  return run(*options);
}
