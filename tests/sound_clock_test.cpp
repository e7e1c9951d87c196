// SPDX-License-Identifier: GPL-2.0-or-later
// The window's audio clock against a simulated sound server: a sink that plays the stream at
// its own pace behind a latency, asks for samples when its buffer runs low, stops on an
// underrun until it holds a buffer again, and reports where it plays. Whatever happens to the
// writer or the sink, the picture's delay is where the sound of a moment really is heard.
#include "frontends/sdl/sound_clock.h"
#include "frontends/sdl/timing_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vesmar {
namespace {

constexpr int kRate = 48000;
constexpr double kSpare = 0.060;
constexpr double kBuffer = 0.100;  // what the simulated server holds (its target)
constexpr double kStep = 0.001;

struct Disturbance {
  std::string name;
  double from = 0.0, until = 0.0;  // seconds of the run
  bool stopped = false;            // the whole process (writer and reports) stands still
  bool suspended = false;          // the sink plays nothing and asks for nothing
  bool restarted = false;          // the server goes away and a new stream starts after
  double lateWrites = 0.0;         // the writer answers up to this late, seconds
  double latencyAfter = -1.0;      // the sink's latency from `from` on, seconds
  double delayMoves = 0.0;         // what the real delay moves by, seconds
  int skips = 0;
  // For this long after a stop the position reported is the client library's interpolation
  // from its last timing update, made before the stop: ahead by the stop's length.
  double staleReports = 0.0;
};

class Server {
 public:
  explicit Server(SoundClock& clock) : clock_(clock) {}

  double latency = 0.020;
  int64_t target = static_cast<int64_t>(kBuffer * kRate), minreq = 960;

  // One step of the sink: plays, asks, answers (possibly late).
  void step(double now, bool suspended, bool writerHeld, double lateness) {
    if (!suspended && playing_) {
      played_ = std::min(played_ + kRate * kStep, static_cast<double>(received_));
      if (played_ >= static_cast<double>(received_)) playing_ = false;  // underrun
    }
    if (!playing_ && !suspended && received_ - static_cast<int64_t>(played_) >= target) playing_ = true;
    const int64_t held = received_ - static_cast<int64_t>(played_);
    if (!suspended && askedAt_ < 0 && held <= target - minreq) askedAt_ = now;
    if (askedAt_ >= 0 && !writerHeld && now - askedAt_ >= lateness) {
      const int64_t n = target - (received_ - static_cast<int64_t>(played_));
      if (n > 0) {
        const int64_t first = clock_.write(now, n);
        segments_.push_back({received_, first});
        received_ += n;
      }
      askedAt_ = -1;
    }
  }
  // Whether anything of the stream is heard yet.
  bool hearing() const { return played_ > latency * kRate; }
  // The stream's position heard now: behind what the sink took by its latency.
  double position() const { return std::max(0.0, played_ - latency * kRate); }
  // The speaker's sample heard now (what the writer wrote at that place of the stream).
  double heardSample() const {
    const double p = position();
    auto it = std::upper_bound(segments_.begin(), segments_.end(), p,
                               [](double v, const Segment& s) { return v < static_cast<double>(s.stream); });
    if (it == segments_.begin()) return -1;
    --it;
    return static_cast<double>(it->speaker) + (p - static_cast<double>(it->stream));
  }
  void restart() {
    played_ = 0;
    received_ = 0;
    playing_ = false;
    askedAt_ = -1;
    segments_.clear();
    clock_.newStream();
  }

 private:
  struct Segment {
    int64_t stream, speaker;
  };
  SoundClock& clock_;
  double played_ = 0.0;
  int64_t received_ = 0;
  bool playing_ = false;
  double askedAt_ = -1.0;
  std::vector<Segment> segments_;
};

TEST(SoundClock, ThePicturesDelayIsWhereTheSoundIsHeardWhateverHappens) {
  const std::vector<Disturbance> cases = {
      {.name = "calm"},
      {.name = "late and bunched requests", .from = 0.0, .until = 8.0, .lateWrites = 0.030},
      {.name = "process stopped 5 s", .from = 2.0, .until = 7.0, .stopped = true, .skips = 1},
      {.name = "process stopped 5 s, then reports run on from before it for 0.4 s",
       .from = 2.0,
       .until = 7.0,
       .stopped = true,
       .skips = 1,
       .staleReports = 0.4},
      {.name = "sink suspended 3 s", .from = 2.0, .until = 5.0, .suspended = true, .skips = 1},
      {.name = "server restarted", .from = 2.0, .until = 2.5, .restarted = true, .skips = 1},
      {.name = "server restarted with a longer path",
       .from = 2.0,
       .until = 2.5,
       .restarted = true,
       .latencyAfter = 0.070,
       .delayMoves = 0.050,
       .skips = 1},
      {.name = "switched to a slower sink", .from = 3.0, .until = 3.0, .latencyAfter = 0.070, .delayMoves = 0.050},
      {.name = "switched to a faster sink", .from = 3.0, .until = 3.0, .latencyAfter = 0.005, .delayMoves = -0.015},
  };
  for (const Disturbance& c : cases) {
    SCOPED_TRACE(c.name);
    SoundClock clock(kRate, kSpare, kBuffer);
    Server server(clock);
    clock.expect(0.100);
    double before = 0.0;
    int moves = 0;
    double last = clock.delay();
    uint32_t noise = 12345;
    double updated = 0.0, updatedAt = 0.0;  // the library's last timing update
    double heardAgain = -1.0;               // when a restarted server's stream was first heard (-0.5: not yet)
    for (double now = 0.0; now < 10.0; now += kStep) {
      const bool during = now >= c.from && now < c.until;
      if (c.latencyAfter >= 0 && now >= c.from) server.latency = c.latencyAfter;
      if (c.restarted && during) continue;  // nothing to talk to
      if (c.restarted && now >= c.until && heardAgain == -1.0) {
        server.restart();
        heardAgain = -0.5;  // restarted, not heard yet
      }
      noise = noise * 1664525u + 1013904223u;
      const double lateness = c.lateWrites * (noise >> 8) / 16777216.0;
      server.step(now, c.suspended && during, c.stopped && during, lateness);
      if (c.stopped && during) continue;
      const bool stale = c.stopped && now >= c.until && now < c.until + c.staleReports;
      if (!stale) {
        updated = server.position();
        updatedAt = now;
      }
      clock.report(now, stale ? updated + (now - updatedAt) * kRate : server.position());
      const double heard = server.heardSample();
      if (now >= 1.0 && now < c.from) before = clock.delay();
      if (std::fabs(clock.delay() - last) > 0.002) ++moves;
      last = clock.delay();
      // Out of any disturbance and a second after it, the delay is the real one.
      if (now >= 1.0 && (now < c.from || now >= c.until + 1.0) && heard >= 0) {
        const double real = now - clock.portTime(heard);
        ASSERT_NEAR(clock.delay(), real, 0.001) << "at " << now;
      }
      // A new stream's delay is its own from its first reports on, not a median with the old.
      if (heardAgain == -0.5 && server.hearing()) heardAgain = now;
      if (heardAgain >= 0 && now >= heardAgain + 0.030) {
        ASSERT_NEAR(clock.delay(), now - clock.portTime(heard), 0.001) << "at " << now;
      }
      // During a stall nothing changes the picture's pace.
      if ((during && (c.stopped || c.suspended)) || stale) {
        ASSERT_NEAR(clock.delay(), before, 0.002) << "at " << now;
      }
    }
    if (c.from >= 1.0) {
      EXPECT_NEAR(clock.delay(), before + c.delayMoves, 0.002);
    }
    // Between 0.1 (what was asked for) and the real delay: the delay moves once when the first
    // report comes, and once more only where the path really changed.
    EXPECT_LE(moves, c.delayMoves != 0.0 ? 2 : 1);
    EXPECT_EQ(clock.skips(), c.skips);
  }
}

TEST(SoundClock, TonesGoWhereTheyWereAskedForAndNeverIntoWhatIsWritten) {
  SoundClock clock(kRate, kSpare, kBuffer);
  clock.write(0.0, 4800);
  // Where the writer put its end: the port's now less the spare.
  EXPECT_NEAR(clock.portTime(static_cast<double>(clock.written())), -kSpare, 1e-9);
  // A tone now starts after everything written; one in the past too, by moving the mapping.
  EXPECT_GE(clock.place(0.0, 0.0, false, false) * kRate, static_cast<double>(clock.written()) - 1e-6);
  const double inThePast = clock.place(0.0, -0.5, false, false);
  EXPECT_NEAR(inThePast * kRate, static_cast<double>(clock.written()), 1e-6);
  // A writer running 10 ms late (a device slower than the port's clock) is taken up after a
  // silence, not within a run of tones.
  const int64_t count = 480;
  clock.write(clock.portTime(static_cast<double>(clock.written() + count)) + kSpare + 0.010, count);
  EXPECT_NEAR(clock.excess(), 0.010, 1e-6);
  const double joined = clock.place(1.0, 1.0, true, true);
  EXPECT_NEAR(clock.place(1.0, 1.0, false, false), joined, 1e-9);
  EXPECT_NEAR(clock.place(1.0, 1.0, false, true), joined - 0.010, 1e-9);
  EXPECT_EQ(clock.excess(), 0.0);
}

// The server outputs' tone rules: a run of tones keeps its rhythm, and a writer that has
// drifted is taken up only after a quarter of a second without sound.
TEST(SoundClock, ARunOfTonesKeepsItsRhythmAndDriftWaitsForASilence) {
  SoundClock clock(kRate, kSpare, kBuffer);
  ToneRun run;
  clock.write(0.0, 4800);
  const double first = run.place(clock, 0.0, 1.0, 0.1, true);
  const int64_t count = 480;
  clock.write(clock.portTime(static_cast<double>(clock.written() + count)) + kSpare + 0.010, count);
  EXPECT_NEAR(run.place(clock, 0.0, 1.1, 0.1, true) - first, 0.1, 1e-9);   // runs on
  EXPECT_NEAR(run.place(clock, 0.0, 1.3, 0.1, true) - first, 0.3, 1e-9);   // 0.1 s apart
  EXPECT_NEAR(run.place(clock, 0.0, 1.4, 0.3, false) - first, 0.4, 1e-9);  // silent
  EXPECT_NEAR(run.place(clock, 0.0, 1.75, 0.1, true) - first, 0.75 - 0.010, 1e-9);
}

// The writer answers requests of 5 ms as they come, then is held up 60 ms (a busy machine): the
// stream still holds most of its 100 ms, so what is written next follows on and nothing is
// skipped. Held up longer than the stream holds, it skips what would be heard too late.
TEST(SoundClock, AWriterHeldUpForLessThanTheStreamHoldsSkipsNothing) {
  SoundClock clock(kRate, kSpare, kBuffer);
  constexpr int64_t kRequest = kRate / 200;
  double now = 0.0;
  for (int k = 0; k < 200; ++k, now += 0.005) clock.write(now, kRequest);
  now += 0.060;
  clock.write(now, kRequest);
  EXPECT_EQ(clock.skips(), 0);
  EXPECT_NEAR(clock.excess(), 0.060, 1e-6);
  // The requests that follow at once fill the stream again: the writer is where it was.
  for (int k = 0; k < 12; ++k) clock.write(now, kRequest);
  EXPECT_NEAR(clock.excess(), 0.0, 1e-6);
  now += 0.150;
  clock.write(now, kRequest);
  EXPECT_EQ(clock.skips(), 1);
  EXPECT_NEAR(clock.excess(), 0.0, 1.0 / kRate);
}

// A server's timing replies, 30 in a row read 100 ms after they were made (the client's thread held
// up): each is placed at the moment it was made, so the delay is the real one throughout.
TEST(SoundClock, TimingRepliesReadLateMoveNothing) {
  constexpr double kDelay = 0.100, kSinkLatency = 0.030, kEvery = 0.020;
  constexpr int64_t kWallAtZero = 1'700'000'000'000'000;  // time of day at port time 0, microseconds
  constexpr auto kCount = static_cast<int64_t>(kEvery * kRate);
  SoundClock clock(kRate, kSpare, kBuffer);
  const double base = clock.portTime(0.0) - kSpare - kEvery;  // where the first write puts sample 0
  for (int k = 0; k < 100; ++k) {
    const double made = kEvery * k;
    clock.write(made, kCount);
    if (k == 0) continue;
    // The sample heard at `made` is the one for port time made - kDelay.
    const double heard = (made - kDelay - base) * kRate;
    TimingReply reply;
    reply.madeMicros = kWallAtZero + std::llround(made * 1e6);
    reply.sinkMicros = static_cast<uint64_t>(kSinkLatency * 1e6);
    reply.readIndex = std::llround(heard + kSinkLatency * kRate) * 4;
    const double portNow = made + (k >= 40 && k < 70 ? 0.100 : 0.0005);
    const HeardReport report = heardAt(reply, kRate, 4, kWallAtZero + std::llround(portNow * 1e6), portNow);
    clock.report(report.at, report.position);
    if (k == 1) continue;  // the stream's first report: whether it plays, the next tells
    ASSERT_TRUE(clock.live()) << k;
    ASSERT_NEAR(clock.delay(), kDelay, 1e-4) << k;
  }
}

}  // namespace
}  // namespace vesmar
