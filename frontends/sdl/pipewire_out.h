// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The speaker on a PipeWire stream of its own, through PipeWire's client library: each cycle of
// the graph asks for what it plays next, and the stream's own report of that cycle (when it was,
// what is queued, the delay to the device) is the picture's clock (sound_clock.h). A server that
// goes away is looked for again every quarter of a second; the show goes on silently meanwhile,
// and its sound comes back in step.
#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "frontends/sdl/sound_clock.h"
#include "frontends/sdl/sound_out.h"
#include "frontends/sdl/timing_log.h"
#include "services/speaker.h"

namespace vesmar {

class PipeWireOut final : public SoundOut {
 public:
  // `now` is the port's clock (the steady clock, CLOCK_MONOTONIC, as the stream's reports are);
  // `log`, if any, hears of every cycle.
  PipeWireOut(std::function<double()> now, TimingLog* log);
  ~PipeWireOut() override { close(); }

  bool open(std::string& reason) override;
  void close() override;
  bool isOpen() const override { return loop_ != nullptr; }

  void play(const ToneEvent& tone) override;
  void stop() override;
  double delay() override;

  int rate() const override { return kRate; }
  int bufferSamples() const override { return kQuantum; }
  double lead() const override { return kSpare; }
  std::string name() const override { return "pipewire"; }
  bool realtime() const override { return realtime_; }

  // Whether this session has a PipeWire server: one named, or its socket in the runtime
  // directory.
  static bool configured();

 private:
  // The graph's usual rate, so nothing resamples the speaker's edges where it runs at it.
  static constexpr int kRate = 48000;
  // What the stream asks the graph to take a cycle: a busy machine's server still keeps up.
  static constexpr int kQuantum = 1024;
  // Beyond what is written: a late tone (the chain's grace) and the reach of an edge.
  static constexpr double kSpare = kToneChainGrace + 0.010;
  static constexpr double kRetrySeconds = 0.25;
  static constexpr double kSilentSeconds = 1.0;
  static constexpr double kOpenSeconds = 5.0;
  static constexpr int kRealtimePriority = 5;

  bool connect();  // the core and the stream; false if the server cannot be reached
  void startStream();
  void lost();
  void dropConnection();
  void retry();
  void process();

  static void onStreamState(void* self, pw_stream_state old, pw_stream_state state, const char* error);
  static void onProcess(void* self);
  static void onCoreError(void* self, uint32_t id, int seq, int res, const char* message);
  static void onRetry(void* self, uint64_t expirations);

  std::function<double()> now_;
  TimingLog* const log_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_source* retry_ = nullptr;
  spa_hook coreListener_{};
  spa_hook streamListener_{};
  pw_stream_events streamEvents_{};
  pw_core_events coreEvents_{};
  // The loop's lock guards these.
  bool streaming_ = false;
  bool coreLost_ = false;
  bool streamLost_ = false;
  bool failed_ = false;
  bool closing_ = false;
  bool opening_ = false;
  double openedAt_ = 0.0;
  bool toldSilent_ = false;
  double silentSince_ = -1.0;  // port time the sound went away, or < 0
  std::string error_;
  // The stream's cycles and the show's thread share these, under mutex_.
  std::mutex mutex_;
  bool priorityAsked_ = false;
  bool realtime_ = false;
  std::unique_ptr<SoundClock> clock_;
  std::unique_ptr<Speaker> speaker_;
  ToneRun run_;
};

}  // namespace vesmar
