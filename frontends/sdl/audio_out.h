#pragma once
// The speaker on the audio device. Tones come on the port's timeline and are laid onto the
// device's sample timeline a little ahead of where the device is rendering, so that a tone
// asked for now is never already due. The device's clock and the port's may drift apart; the
// mapping follows the device, and moves only between tones that are heard.
#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "services/port.h"
#include "services/speaker.h"

namespace vesmar {

class AudioOut {
 public:
  // `now` is the port's clock.
  explicit AudioOut(std::function<double()> now) : now_(std::move(now)) {}
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;
  ~AudioOut() { close(); }

  // Opens the default output and starts it; false with the reason when there is none.
  bool open(std::string& reason);
  void close();
  bool isOpen() const { return device_ != 0; }

  void play(const ToneEvent& tone);
  void stop();

 private:
  static void SDLCALL fill(void* self, Uint8* stream, int bytes);
  void render(float* out, size_t count);

  std::function<double()> now_;
  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<Speaker> speaker_;
  int rate_ = 0;
  double lead_ = 0.0;        // how far ahead of the render position tones are placed, seconds
  // Sample n of the device plays port time base_ + n / rate_. Guarded by the device lock.
  double base_ = 0.0;
  bool anchored_ = false;    // base_ was set from the first render
  double drift_ = 0.0;       // smoothed error of base_ seen by the renders, seconds
  int64_t rendered_ = 0;     // samples rendered so far
  double lastEnd_ = -1.0;    // port time where the last tone ends
  bool lastHeard_ = false;   // the last tone was audible
};

}  // namespace vesmar
