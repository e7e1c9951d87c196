// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The speaker on the audio device. Tones come on the port's timeline and are laid onto the
// device's sample timeline a little ahead of where the device is rendering, so that a tone
// asked for now is never already due. The device's clock and the port's may drift apart; the
// mapping follows the device, and moves only between tones that are heard.
#include <SDL.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "frontends/sdl/sound_out.h"
#include "frontends/sdl/timing_log.h"
#include "services/speaker.h"

namespace vesmar {

class AudioOut final : public SoundOut {
 public:
  // `now` is the port's clock; `log`, if any, hears of every render.
  AudioOut(std::function<double()> now, TimingLog* log) : now_(std::move(now)), log_(log) {}
  ~AudioOut() override { close(); }

  // Opens the default output and starts it; false with the reason when there is none.
  bool open(std::string& reason) override;
  void close() override;
  bool isOpen() const override { return device_ != 0; }

  void play(const ToneEvent& tone) override;
  void stop() override;

  // The device's rate and buffer, samples.
  int rate() const override { return rate_; }
  int bufferSamples() const override { return samples_; }
  // How far ahead of the render position tones are placed, seconds.
  double lead() const override { return lead_; }
  // How long after a moment of the port's clock its sound is heard, seconds: the lead, how
  // late the device has been asking for samples of late, and what the device holds before it
  // plays what it is handed. Any thread may ask.
  double delay() override { return delay_.load(std::memory_order_relaxed); }
  std::string name() const override { return driver_; }

 private:
  // Renders whose errors the drift is the median of: late callbacks of a busy moment do not
  // move it, a device that keeps a different time does within a second or so.
  static constexpr size_t kDriftRenders = 16;

  static void SDLCALL fill(void* self, Uint8* stream, int bytes);
  void render(float* out, size_t count);
  void moveBase(double by);

  std::function<double()> now_;
  TimingLog* const log_;
  SDL_AudioDeviceID device_ = 0;
  std::string driver_;
  std::unique_ptr<Speaker> speaker_;
  int rate_ = 0;
  int samples_ = 0;
  double lead_ = 0.0;  // how far ahead of the render position tones are placed, seconds
  double held_ = 0.0;  // what the device holds before it plays a buffer, seconds
  std::atomic<double> delay_{0.0};
  // Sample n of the device plays port time base_ + n / rate_. Guarded by the device lock.
  double base_ = 0.0;
  bool anchored_ = false;   // base_ was set from the first render
  double drift_ = 0.0;      // error of base_ the renders see (the median of their last few), seconds
  double seenDrift_ = 0.0;  // the part of it the sound's delay follows, seconds
  bool settled_ = false;    // the mapping has moved to where the renders put it
  std::array<double, kDriftRenders> errors_{};  // the errors of the last renders, a ring
  size_t errorCount_ = 0;                       // errors seen
  int64_t rendered_ = 0;                        // samples rendered so far
  double lastEnd_ = -1.0;                       // port time where the last tone ends
  bool lastHeard_ = false;                      // the last tone was audible
  double heardUntil_ = -1.0e300;                // port time where the last audible tone ends
};

}  // namespace vesmar
