// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The speaker on a sound output: the sound server's own stream where there is one
// (pulse_out.h), SDL's audio device otherwise (audio_out.h). The window asks it where the
// sound of a moment is heard and shows the picture then.
#include <string>

#include "services/port.h"

namespace vesmar {

class SoundOut {
 public:
  // How far in the past a tone may start and still sound whole: the port lets a show that a
  // busy machine held up this long keep its schedule.
  static constexpr double kToneChainGrace = 0.050;

  SoundOut() = default;
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;
  virtual ~SoundOut() = default;

  // Opens the output and starts it; false with the reason when there is none.
  virtual bool open(std::string& reason) = 0;
  // Ends the sound at once, what is buffered included.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  // From the show's thread.
  virtual void play(const ToneEvent& tone) = 0;
  virtual void stop() = 0;

  // How long after a moment of the port's clock its sound is heard, seconds. Any thread.
  virtual double delay() = 0;

  // For the timing log: the output's rate and buffer (samples), how far ahead of the port's
  // now tones are placed (seconds), its name and whether its thread runs at real-time priority.
  virtual int rate() const = 0;
  virtual int bufferSamples() const = 0;
  virtual double lead() const = 0;
  virtual std::string name() const = 0;
  virtual bool realtime() const { return false; }
};

}  // namespace vesmar
