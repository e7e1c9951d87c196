#pragma once
// The PC speaker as a synthesizer: square-wave tones with band-limited edges, through the
// gentle high-pass of a real cone. One synthesizer serves the live audio device and the
// recorder's WAV file.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "services/port.h"

namespace vesmar {

class Speaker {
 public:
  explicit Speaker(int sampleRate);

  int sampleRate() const { return rate_; }

  // Adds a tone; times are seconds on a timeline where sample n lies at n / sampleRate.
  // Tones arrive in order of their start.
  void schedule(const ToneEvent& tone);

  // Silences everything from `at` on (seconds on the same timeline).
  void stop(double at);

  // Writes samples first .. first + count - 1 of the timeline, in [-1, 1]. Successive calls
  // continue where the last one ended.
  void render(int64_t first, float* out, size_t count);

 private:
  int rate_;
  std::deque<ToneEvent> tones_;
};

}  // namespace vesmar
