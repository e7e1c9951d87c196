// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/kit/show_loop.h"

namespace vesmar {

// What a show sees of the loop's port: everything passes through but the keys. Nobody types
// at a screensaver, so the only key a show gets is the one that ends its last wait, after the
// finished field has been looked at for a while.
class ShowLoop::ShowPort final : public Port {
 public:
  ShowPort(Port& port, double finalLook) : port_(port), finalLook_(finalLook) {}

  double now() override { return port_.now(); }
  double secondsSinceMidnight() override { return port_.secondsSinceMidnight(); }
  bool waitUntil(double until, bool) override { return port_.waitUntil(until, false); }
  bool takeKey(std::string& key) override {
    if (!keyWaiting_) return false;
    keyWaiting_ = false;
    key = "\r";
    return true;
  }
  // The show polls again and again with nothing in between: it waits for a key.
  void idle() override {
    port_.waitUntil(port_.now() + finalLook_, false);
    keyWaiting_ = true;
  }
  void playTone(const ToneEvent& tone) override { port_.playTone(tone); }
  void stopSound() override { port_.stopSound(); }
  void screenChanged() override { port_.screenChanged(); }
  void lockScreen() override { port_.lockScreen(); }
  void unlockScreen() override { port_.unlockScreen(); }

  void newShow() { keyWaiting_ = false; }

 private:
  Port& port_;
  const double finalLook_;
  bool keyWaiting_ = false;
};

ShowLoop::ShowLoop(Port& port, Timing timing, Procedure procedure)
    : port_(port),
      timing_(timing),
      procedure_(std::move(procedure)),
      showPort_(std::make_unique<ShowPort>(port, timing.finalLook)),
      machine_(std::make_unique<Machine>(*showPort_)) {}

ShowLoop::~ShowLoop() = default;

bool ShowLoop::takeFrame(Frame& frame) { return machine_->screen().takeFrame(frame); }

// New services for the next show: a black screen at the default palette, a new tone schedule.
void ShowLoop::freshScreen() {
  auto fresh = std::make_unique<Machine>(*showPort_);
  port_.lockScreen();
  machine_.swap(fresh);
  ++show_;
  port_.unlockScreen();
  showPort_->newShow();
  port_.screenChanged();
}

ShowOutcome ShowLoop::run(uint64_t shows) {
  ShowOutcome outcome;
  try {
    // After a start that failed on the data file, the moment of the next try: the tries come
    // a fixed time apart on the clock (however long a failed start and the pause before the
    // next take), so the message's minute does not drift.
    double nextTry = -1.0;
    for (uint64_t ended = 0; ended < shows;) {
      freshScreen();
      if (nextTry >= 0.0) {
        port_.waitUntil(nextTry, false);
      } else if (ended > 0) {
        port_.waitUntil(port_.now() + timing_.blackPause, false);
      }
      End end;
      end.show = show_;  // written on this thread only
      const double started = port_.now();
      end.outcome = runShow(*machine_, procedure_);
      outcome = end.outcome;
      if (outcome.kind == ShowOutcome::Kind::Stopped || outcome.kind == ShowOutcome::Kind::Failed) return outcome;
      port_.stopSound();
      ++ended;
      if (onEnd) onEnd(end);
      // The message of a failed start stays up; the file may be mended by the next try.
      nextTry = -1.0;
      if (outcome.kind == ShowOutcome::Kind::DataFileFailed && ended < shows) {
        // The message stays up until the black pause before the next try.
        nextTry = started + timing_.retryAfterFailure;
        port_.waitUntil(nextTry - timing_.blackPause, false);
      }
    }
  } catch (const ShowStopped&) {
    outcome = ShowOutcome{};
    outcome.kind = ShowOutcome::Kind::Stopped;
  }
  return outcome;
}

}  // namespace vesmar
