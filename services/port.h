// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a front-end provides to the services: a clock to sleep on, keys, a speaker and a place
// to show the screen. A handful of functions; everything the show relies on is built on them.
#include <string>

namespace vesmar {

// A tone as the speaker is to play it, on the port's own timeline (seconds).
struct ToneEvent {
  int frequency = 0;
  double start = 0.0;
  double duration = 0.0;
};

class Port {
 public:
  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  virtual ~Port() = default;

  // Seconds on the port's timeline: steady, starting anywhere.
  virtual double now() = 0;
  // Seconds since local midnight, for the show's timer.
  virtual double secondsSinceMidnight() = 0;
  // Sleeps until `until` on the timeline (+infinity: for ever). With wakeOnKeyDown a key that
  // goes down during the wait ends it early and the call returns true. May throw ShowStopped.
  virtual bool waitUntil(double until, bool wakeOnKeyDown) = 0;
  // Takes one waiting key out of the buffer; false when none is waiting. Never waits.
  virtual bool takeKey(std::string& key) = 0;
  // The show has polled the keyboard again and again with nothing in between.
  virtual void idle() = 0;
  // Plays a tone; tones arrive in order and never overlap.
  virtual void playTone(const ToneEvent& tone) = 0;
  // How long after the last tone ended a tone may still be asked for and follow on where it
  // ended, seconds: a port whose show a busy machine can hold up for a moment between two tones,
  // and that can start a tone that far in the past, keeps the schedule whole with it.
  virtual double toneChainGrace() const { return 0.0; }
  // Silences the speaker at once.
  virtual void stopSound() = 0;
  // The screen or the palette changed.
  virtual void screenChanged() = 0;
  // Held around every change to the screen, for a port that reads it from elsewhere.
  virtual void lockScreen() {}
  virtual void unlockScreen() {}
};

}  // namespace vesmar
