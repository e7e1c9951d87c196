// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl/audio_out.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vesmar {
namespace {

// The rate when the driver does not say what its output runs at.
constexpr int kFallbackRate = 48000;
// The device's buffer, at least: long enough that a busy machine cannot starve the device
// between two of its callbacks, whatever the latency (4096 samples at 44100 or 48000 Hz).
constexpr double kBufferSeconds = 0.080;
// Beyond one buffer: time for a late wake-up of the show (a tone may start up to
// kToneChainGrace in the past) and the reach of an edge.
constexpr double kSpareLead = AudioOut::kToneChainGrace + 0.010;

// The rate the default output runs at, so that nothing resamples the speaker's edges.
int outputRate() {
  SDL_AudioSpec spec{};
  if (SDL_GetDefaultAudioInfo(nullptr, &spec, 0) == 0 && spec.freq >= 22050 && spec.freq <= 192000) return spec.freq;
  return kFallbackRate;
}

// The smallest power of two of samples that lasts kBufferSeconds at `rate`. SDL's disk
// driver writes a file that nothing can starve, and paces itself by sleeping whole
// milliseconds a buffer, which for long buffers runs it slower than the clock: it keeps the
// short buffer that runs it no slower.
Uint16 BufferSamples(int rate, std::string_view driver) {
  if (driver == "disk") return 512;
  int samples = 256;
  while (samples < rate * kBufferSeconds && samples < 16384) samples *= 2;
  return static_cast<Uint16>(samples);
}

// Renders over which the sound's delay follows the drift once the mapping is set: tens of
// seconds.
constexpr double kSlowRenders = 256.0;
// Drift the mapping tolerates before it moves, seconds, and the silence before a tone that it
// moves in; beyond the limit it moves wherever nothing heard runs on.
constexpr double kDriftTolerance = 0.005;
constexpr double kMoveAfterSilence = 0.25;
constexpr double kDriftLimit = 0.100;

// Whether the PulseAudio server a client reaches is PipeWire's: its own socket is there
// beside the service's, in the runtime directory, and no other server is named.
bool pipeWireBehindPulse() {
  const char* server = std::getenv("PULSE_SERVER");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  const std::string dir = runtime;
  if (server != nullptr && *server != '\0' && std::string_view(server) != "unix:" + dir + "/pulse/native") return false;
  struct stat st {};
  return stat((dir + "/pipewire-0").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// What the device still holds to play when it asks for a buffer, seconds: how long after a
// render its first sample is heard. SDL 2 has no call that tells; these are the sound servers'
// own latencies for SDL's streams, measured against the monitors of their sinks:
//   - PulseAudio 16: 0.59 of the buffer (its stream's target length is the buffer);
//   - PipeWire 0.3.65 natively: 0.56 of its graph's quantum, at most 2048 samples at 48 kHz,
//     whatever longer buffer is asked for;
//   - PipeWire through its PulseAudio service (which SDL's pulseaudio driver cannot tell from
//     PulseAudio; its socket beside the service's tells): that, and the rest of the buffer.
// ALSA's device holds the period before the one asked for; a file holds nothing. Anything
// else is taken to be a server like these.
double deviceHolds(std::string_view driver, double buffer) {
  constexpr double kPipeWireQuantum = 2048.0 / 48000.0;
  const double quantum = std::min(buffer, kPipeWireQuantum);
  if (driver == "pulseaudio") return pipeWireBehindPulse() ? 0.56 * quantum + (buffer - quantum) : 0.59 * buffer;
  if (driver == "pipewire") return 0.56 * quantum;
  if (driver == "alsa") return buffer;
  if (driver == "disk") return 0.0;
  return 0.5 * buffer;
}

}  // namespace

bool AudioOut::open(std::string& reason) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = SDL_GetError();
    return false;
  }
  const std::string_view driver = SDL_GetCurrentAudioDriver() != nullptr ? SDL_GetCurrentAudioDriver() : "";
  // SDL's dummy driver opens a device that plays nothing: as good as none, and said so.
  if (driver == "dummy") {
    reason = "SDL's dummy audio driver plays nothing";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  driver_ = std::string(driver);
  SDL_AudioSpec want{};
  want.freq = outputRate();
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = BufferSamples(want.freq, driver);
  want.callback = &AudioOut::fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  rate_ = have.freq;
  samples_ = have.samples;
  speaker_ = std::make_unique<Speaker>(rate_);
  lead_ = static_cast<double>(have.samples) / rate_ + kSpareLead;
  held_ = deviceHolds(driver, static_cast<double>(have.samples) / rate_);
  delay_.store(lead_ + held_);
  base_ = now_() - lead_;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOut::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLCALL AudioOut::fill(void* self, Uint8* stream, int bytes) {
  static_cast<AudioOut*>(self)->render(reinterpret_cast<float*>(stream), static_cast<size_t>(bytes) / sizeof(float));
}

void AudioOut::render(float* out, size_t count) {
  // This render happens now; by the mapping it should happen at base_ + n / rate_ + lead_.
  const double error = now_() - (base_ + static_cast<double>(rendered_) / rate_ + lead_);
  if (!anchored_) {
    base_ += error;
    anchored_ = true;
  } else {
    errors_[errorCount_ % errors_.size()] = error;
    ++errorCount_;
    std::array<double, kDriftRenders> sorted = errors_;
    const size_t n = std::min(errorCount_, errors_.size());
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<std::ptrdiff_t>(n));
    drift_ = *middle;
    // How early or late a server asks for its buffers shifts with its load, and what it holds
    // shifts the other way: the sound's delay changes only with the device's own clock, which
    // the slow follower keeps up with, and with the moves of the mapping. Until the mapping
    // is first set by the renders (or they have shown it needs no move), it follows them.
    if (errorCount_ >= 2 * kDriftRenders) settled_ = true;
    seenDrift_ = settled_ ? seenDrift_ + (drift_ - seenDrift_) / kSlowRenders : drift_;
  }
  delay_.store(lead_ + seenDrift_ + held_, std::memory_order_relaxed);
  if (log_ != nullptr) log_->render(std::chrono::steady_clock::now(), count, lead_ + seenDrift_ + held_);
  speaker_->render(rendered_, out, count);
  rendered_ += static_cast<int64_t>(count);
}

void AudioOut::play(const ToneEvent& tone) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  // Move the mapping only where nothing heard runs on into this tone, and, unless the device
  // has gone far astray, only after a silence, so that a run of tones keeps its rhythm.
  const bool joins = std::fabs(tone.start - lastEnd_) < 1e-9 && lastHeard_;
  const bool afterSilence = tone.start - heardUntil_ >= kMoveAfterSilence;
  if (!joins && ((afterSilence && std::fabs(drift_) > kDriftTolerance) || std::fabs(drift_) > kDriftLimit)) {
    moveBase(drift_);
  }
  // A device whose clock runs fast catches up with the mapping; a tone that would start where
  // the device has already rendered moves the mapping on rather than being cut short.
  const double renderedUntil = static_cast<double>(rendered_) / rate_;
  if (!joins && tone.start - base_ < renderedUntil) {
    moveBase(tone.start - renderedUntil - base_);
  }
  delay_.store(lead_ + seenDrift_ + held_, std::memory_order_relaxed);
  speaker_->schedule({tone.frequency, tone.start - base_, tone.duration});
  lastEnd_ = tone.start + tone.duration;
  lastHeard_ = tone.frequency < Speaker::kSilentFrom;
  if (lastHeard_) heardUntil_ = lastEnd_;
  SDL_UnlockAudioDevice(device_);
}

// Moves the mapping on by `by` seconds; the errors seen so far are errors of the old one.
void AudioOut::moveBase(double by) {
  base_ += by;
  for (double& e : errors_) e -= by;  // those not seen yet are never read
  drift_ -= by;
  seenDrift_ -= by;
  settled_ = true;
}

void AudioOut::stop() {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  speaker_->stop(now_() - base_);
  lastHeard_ = false;
  SDL_UnlockAudioDevice(device_);
}

}  // namespace vesmar
