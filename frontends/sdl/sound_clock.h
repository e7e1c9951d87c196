// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the show's moments are heard, kept from what the sound server reports rather than
// guessed from when it asks for samples.
//
// Three timelines meet here. The port's clock (seconds) is the show's. The speaker's timeline
// (samples, from 0) is what is rendered: port time t is sample (t - base) * rate. The stream's
// own count of the samples handed to it is what the server reports positions on; it differs
// from the speaker's by the samples skipped (and starts again with every new stream).
//
// The writer keeps the end of what it has written a little behind the port's now, so a tone
// asked for now is never already written. When the writer was held up (a stopped process,
// a suspended sink, a server that went away and came back) it skips what would now be heard
// too late: the sound comes back in step with the show, the picture never waits for it. The
// picture's delay is what the server's position says: the port time of the sample heard now,
// against now. Late or bunched requests for samples change nothing of it; a change of the path
// (another sink, an underrun the server plays through) moves it once, within a quarter of a
// second: the delay is the median of the reports of that long, so one made late moves nothing.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vesmar {

class SoundClock {
 public:
  // A writer at least this far behind is skipped forward, seconds: well beyond a request's
  // lateness on a busy machine, well within what a viewer sees as out of step.
  static constexpr double kJump = 0.040;
  // Drift of the writer (a device clock unlike the port's) that the mapping takes up in a
  // silence, seconds.
  static constexpr double kTolerance = 0.005;

  // `spare`: how far behind the port's now the end of what is written stays, seconds.
  // `buffer`: what the stream holds ahead of what is heard, seconds. A writer held up for less
  // than that has lost nothing (the server plays on from what it holds, and what is written
  // next follows it seamlessly), so only a writer further behind than the buffer, or kJump, is
  // skipped: skipping less would cut sound that was never late and move the picture for it.
  SoundClock(int rate, double spare, double buffer)
      : rate_(rate), spare_(spare), jump_(buffer > kJump ? buffer : kJump) {}

  // The path's delay before any report, seconds (what the stream was asked to buffer).
  void expect(double latency) {
    if (!reported_) delay_ = spare_ + latency;
  }

  // The writer hands `count` samples over at port time `now`; returns the speaker's index of
  // the first. The first write sets the mapping; after a stall the samples that would be heard
  // too late are skipped.
  int64_t write(double now, int64_t count);
  // A new stream: what it is handed next is its sample 0.
  void newStream();
  // The server's own count of what it was handed (its write index, samples) as of a report
  // that includes every write: after an underrun it plays through, a server moves it past what
  // it dropped, and what comes after is that much further on the stream.
  void serverWritten(int64_t count);
  // At port time `now` the server plays sample `position` of the stream (fractional).
  void report(double now, double position);
  // No position to be had (no stream, or it is not playing).
  void noReport() { live_ = false; }

  // How long after a moment of the port's clock its sound is heard, seconds.
  double delay() const { return delay_; }
  // Whether the delay comes from the server's reports (not from what was asked for).
  bool live() const { return live_; }

  // Where a tone starting at port time `start` goes on the speaker's timeline, seconds. A tone
  // that `joins` one heard just before keeps the rhythm; otherwise, after a silence, the mapping
  // takes up the writer's drift, and it always moves rather than let a tone start in what is
  // already written.
  double place(double now, double start, bool joins, bool afterSilence);

  // Samples skipped so far, and how often.
  int64_t skipped() const { return skipped_; }
  int skips() const { return skips_; }
  // How far the end of the last write was from where it should be, seconds (> 0: late).
  double excess() const { return excess_; }
  int64_t written() const { return written_; }
  // Samples handed to the current stream.
  int64_t streamed() const { return streamed_; }
  // Where port time `t` is on the speaker's timeline, seconds.
  double speakerTime(double t) const { return t - base_; }
  // The port time speaker sample `sample` stands for, by the mapping as it is now.
  double portTime(double sample) const { return base_ + sample / rate_; }
  int rate() const { return rate_; }

 private:
  // Reports the delay is the median of: one each 10 ms at most, a quarter of a second's.
  static constexpr size_t kReports = 25;
  static constexpr double kReportSpacing = 0.010;

  double seconds(int64_t samples) const { return static_cast<double>(samples) / rate_; }

  const int rate_;
  const double spare_;
  const double jump_;
  bool anchored_ = false;
  double base_ = 0.0;       // port time of the speaker's sample 0
  int64_t written_ = 0;     // speaker samples written or skipped
  int64_t streamed_ = 0;    // samples handed to the current stream
  int64_t skew_ = 0;        // speaker index - stream index, for what is written from now on
  int64_t staleUntil_ = 0;  // stream index before which what is heard was written before a skip
  double excess_ = 0.0;
  double delay_ = 0.0;
  std::array<double, kReports> recent_{};
  size_t kept_ = 0;
  double lastKept_ = 0.0;
  bool hasLast_ = false;  // the last report, to tell a position that stands still
  double lastNow_ = 0.0;
  double lastPosition_ = 0.0;
  bool reported_ = false;
  bool live_ = false;
  int64_t skipped_ = 0;
  int skips_ = 0;
};

// The tone rules of an output on such a clock: a tone that runs on from one heard just before
// keeps the rhythm; otherwise the mapping may move, and takes up drift only after a silence.
class ToneRun {
 public:
  // How long without sound counts as a silence, seconds.
  static constexpr double kSilence = 0.25;

  // Where a tone starting at port time `start` goes on the speaker's timeline, seconds;
  // `heard`: whether it sounds (a silent tone ends a run).
  double place(SoundClock& clock, double now, double start, double duration, bool heard);
  // The speaker was stopped: what comes next runs on from nothing.
  void stopped() { lastHeard_ = false; }

 private:
  double lastEnd_ = -1.0;         // port time where the last tone ends
  bool lastHeard_ = false;        // the last tone sounds
  double heardUntil_ = -1.0e300;  // port time where the last tone that sounds ends
};

}  // namespace vesmar
