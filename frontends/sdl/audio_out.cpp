#include "frontends/sdl/audio_out.h"

#include <cmath>
#include <cstring>

namespace vesmar {
namespace {

constexpr int kRate = 48000;
constexpr Uint16 kBufferSamples = 512;
// Beyond one buffer: time for a late wake-up of the show and the reach of an edge.
constexpr double kSpareLead = 0.020;
// Drift the mapping tolerates before it moves, seconds.
constexpr double kDriftTolerance = 0.005;

}  // namespace

bool AudioOut::open(std::string& reason) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = SDL_GetError();
    return false;
  }
  // SDL's dummy driver opens a device that plays nothing: as good as none, and said so.
  if (const char* driver = SDL_GetCurrentAudioDriver(); driver != nullptr && std::strcmp(driver, "dummy") == 0) {
    reason = "SDL's dummy audio driver plays nothing";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = &AudioOut::fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  rate_ = have.freq;
  speaker_ = std::make_unique<Speaker>(rate_);
  lead_ = static_cast<double>(have.samples) / rate_ + kSpareLead;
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
    drift_ += 0.02 * (error - drift_);
  }
  speaker_->render(rendered_, out, count);
  rendered_ += static_cast<int64_t>(count);
}

void AudioOut::play(const ToneEvent& tone) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  // Move the mapping only where nothing heard runs on into this tone.
  const bool joins = std::fabs(tone.start - lastEnd_) < 1e-9 && lastHeard_;
  if (!joins && std::fabs(drift_) > kDriftTolerance) {
    base_ += drift_;
    drift_ = 0.0;
  }
  // A device whose clock runs fast catches up with the mapping; a tone that would start where
  // the device has already rendered moves the mapping on rather than being cut short.
  const double renderedUntil = static_cast<double>(rendered_) / rate_;
  if (!joins && tone.start - base_ < renderedUntil) {
    base_ = tone.start - renderedUntil;
    drift_ = 0.0;
  }
  speaker_->schedule({tone.frequency, tone.start - base_, tone.duration});
  lastEnd_ = tone.start + tone.duration;
  lastHeard_ = tone.frequency < Speaker::kSilentFrom;
  SDL_UnlockAudioDevice(device_);
}

void AudioOut::stop() {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  speaker_->stop(now_() - base_);
  lastHeard_ = false;
  SDL_UnlockAudioDevice(device_);
}

}  // namespace vesmar
