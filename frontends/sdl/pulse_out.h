// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The speaker on a PulseAudio stream (PulseAudio itself, or PipeWire's PulseAudio service),
// through the server's own client library: the stream's thread renders what the server asks
// for, and the server's reported playing position is the picture's clock (sound_clock.h). A
// server that goes away is looked for again every quarter of a second; the show goes on
// silently meanwhile, and its sound comes back in step.
#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontends/sdl/sound_clock.h"
#include "frontends/sdl/sound_out.h"
#include "frontends/sdl/timing_log.h"
#include "services/speaker.h"

namespace vesmar {

class PulseOut final : public SoundOut {
 public:
  // `now` is the port's clock (CLOCK_MONOTONIC, as the server's reports are); `log`, if any,
  // hears of every write.
  PulseOut(std::function<double()> now, TimingLog* log) : now_(std::move(now)), log_(log) {}
  ~PulseOut() override { close(); }

  bool open(std::string& reason) override;
  void close() override;
  bool isOpen() const override { return loop_ != nullptr; }

  void play(const ToneEvent& tone) override;
  void stop() override;
  double delay() override;

  int rate() const override { return rate_; }
  int bufferSamples() const override { return target_; }
  double lead() const override { return kSpare; }
  std::string name() const override { return "pulseaudio"; }
  bool realtime() const override { return realtime_; }

  // Whether PulseAudio is what this session's sound is configured to go through: a server
  // named, or its socket in the runtime directory.
  static bool configured();

 private:
  // Beyond what is written: a late tone (the chain's grace) and the reach of an edge.
  static constexpr double kSpare = kToneChainGrace + 0.010;
  // What the stream holds: enough that a busy machine cannot starve it between two requests.
  static constexpr double kBufferSeconds = 0.100;
  static constexpr double kRequestSeconds = 0.005;
  // How often a server that went away is looked for, and how long without sound before it is
  // said on stderr.
  static constexpr double kRetrySeconds = 0.25;
  static constexpr double kSilentSeconds = 1.0;
  static constexpr double kTimingSeconds = 0.020;
  // What a sound server's clients usually ask for.
  static constexpr int kRealtimePriority = 5;

  bool connect();  // a context, connecting; false if it cannot even start
  void startStream();
  void lost(const char* what);
  void retryLater();
  void askTimingLater();
  void dropConnection();
  void askPriority();
  void write(size_t bytes);

  static void onContext(pa_context* context, void* self);
  static void onServer(pa_context* context, const pa_server_info* info, void* self);
  static void onStream(pa_stream* stream, void* self);
  static void onWrite(pa_stream* stream, size_t bytes, void* self);
  static void onTiming(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
  static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

  std::function<double()> now_;
  TimingLog* const log_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* retry_ = nullptr;
  pa_time_event* timing_ = nullptr;
  pa_operation* timingAsked_ = nullptr;
  int64_t lastReply_ = -1;  // when the last timing reply reported was made, microseconds
  bool streaming_ = false;  // the stream is ready
  bool failed_ = false;     // the first connection failed (open waits for one or the other)
  bool closing_ = false;
  bool opening_ = false;
  double openedAt_ = 0.0;
  bool realtime_ = false;
  bool priorityAsked_ = false;
  bool toldSilent_ = false;
  double silentSince_ = -1.0;  // port time the sound went away, or < 0
  std::string error_;
  int rate_ = 48000;
  int target_ = 0;
  std::unique_ptr<SoundClock> clock_;
  std::unique_ptr<Speaker> speaker_;
  std::vector<float> buffer_;
  ToneRun run_;
};

}  // namespace vesmar
