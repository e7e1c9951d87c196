// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/libretro/stepped_show.h"

#include <limits>
#include <utility>

namespace vesmar::libretro {
namespace {

// How far past a frame's end the clock must have run before the frame's samples are final:
// the reach of an edge's smoothing, in seconds.
constexpr double kSoundReach = static_cast<double>(Speaker::kEdgeHalfWidth) / kSampleRate;

// The horizon of step n: the end of frame n's sound and the reach of its smoothing.
double horizonOf(int64_t n) { return frameTime(n + 1) + kSoundReach; }

}  // namespace

SteppedShow::SteppedShow(const ShowSetup& setup)
    : start_(setup.startSeconds),
      procedure_(setup.procedure),
      clock_(setup.startSeconds, {}, std::numeric_limits<double>::infinity()),
      gate_(*this),
      machine_(gate_),
      speaker_(kSampleRate) {
  machine_.setFirstDataDirs(setup.firstDataDirs);
  clock_.onAdvance = [this](double, double to) {
    while (frameTime(captured_) < to) capture(captured_);
  };
  thread_ = std::thread([this] { run(); });
}

SteppedShow::~SteppedShow() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  moved_.notify_all();
  thread_.join();
}

void SteppedShow::run() {
  ShowOutcome outcome = runShow(machine_, procedure_);
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
  capturedWhileRunning_ = captured_;
  finished_ = true;
  moved_.notify_all();
}

bool SteppedShow::Gate::waitUntil(double until, bool wakeOnKeyDown) {
  // The wait in pieces, one for each step it spans; the clock's own rules (keys that go down
  // on the way, the frames it passes) apply to each piece as to the whole.
  for (;;) {
    if (until <= show_.horizon_) return show_.clock_.waitUntil(until, wakeOnKeyDown);
    if (show_.clock_.waitUntil(show_.horizon_, wakeOnKeyDown)) return true;
    show_.holdAtHorizon();
  }
}

void SteppedShow::Gate::idle() {
  // The show polls for a key with nothing in between: time runs on, step by step, until one
  // goes down.
  waitUntil(std::numeric_limits<double>::infinity(), true);
}

void SteppedShow::holdAtHorizon() {
  std::unique_lock lock(mutex_);
  reached_ = horizon_;
  moved_.notify_all();
  moved_.wait(lock, [this] { return stop_ || granted_ > horizon_; });
  if (stop_) throw ShowStopped{};
  horizon_ = granted_;
  for (const double at : keys_) clock_.keyAt(at);
  keys_.clear();
}

void SteppedShow::capture(int64_t n) {
  const bool repeats = n > 0 && !screenChanged_ && !lastShowedLatch_;
  if (!repeats) {
    lastSlot_ = 1 - lastSlot_;
    lastShowedLatch_ = machine_.screen().takeFrame(slots_[static_cast<size_t>(lastSlot_)]);
    screenChanged_ = false;
  }
  slotOf_[static_cast<size_t>(n % 2)] = lastSlot_;
  repeatsOf_[static_cast<size_t>(n % 2)] = repeats;
  ++captured_;
}

void SteppedShow::step(bool keyDown) {
  const int64_t n = stepped_;
  const double horizon = horizonOf(n);
  {
    std::unique_lock lock(mutex_);
    if (keyDown && !finished_) keys_.push_back(frameTime(n + 1));
    granted_ = horizon;
    moved_.notify_all();
    moved_.wait(lock, [&] { return finished_ || reached_ >= horizon; });
    // Frames the clock never reached show the screen as the show left it.
    if (finished_) {
      while (captured_ <= n) capture(captured_);
      endedShown_ = n >= capturedWhileRunning_;
    }
  }
  shownSlot_ = slotOf_[static_cast<size_t>(n % 2)];
  repeats_ = repeatsOf_[static_cast<size_t>(n % 2)];
  speaker_.render(n * kSamplesPerFrame, samples_.data(), samples_.size());
  stepped_ = n + 1;
}

}  // namespace vesmar::libretro
