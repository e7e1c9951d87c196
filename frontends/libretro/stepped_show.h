// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The show stepped one frame at a time on the virtual clock, for a front-end that asks for
// each frame in turn (a libretro front-end calls retro_run once a frame).
//
// The show runs on a thread of its own, as the straight sequence it is, on the recorder's
// virtual clock: its waits advance the clock and never sleep. A gate in front of the clock
// holds it at a horizon until the next step lets it go further, so between two steps the
// show's thread sleeps in one condition-variable wait and nothing else runs. Frame n is the
// screen at n / 60 s of the show's clock with the palette latch (a flicker set and undone
// within a frame is still seen), and its sound the speaker's samples n * 800 to n * 800 + 799
// at 48 kHz: the same frames and samples as the recorder's video of the same start.
//
// The speaker smooths every edge of the line over Speaker::kEdgeHalfWidth samples either side,
// so a frame's last samples depend on tones that start just after it. Step n therefore lets
// the clock run that far past the next frame's time, and a key asked for in step n goes down
// at frame n + 1's time, which the clock has not reached yet: the key at step n is the
// recorder's `--key-at (n + 1) / 60`.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/kit/show_outcome.h"
#include "frontends/record/virtual_port.h"
#include "services/machine.h"
#include "services/screen.h"
#include "services/speaker.h"

namespace vesmar::libretro {

inline constexpr int kFramesPerSecond = 60;
inline constexpr int kSampleRate = 48000;
inline constexpr int kSamplesPerFrame = kSampleRate / kFramesPerSecond;  // 800

// Virtual time of frame n.
inline double frameTime(int64_t n) { return static_cast<double>(n) / kFramesPerSecond; }

struct ShowSetup {
  double startSeconds = 0.0;  // seconds since midnight when the show's clock starts
  // Directories looked in for the data file before the usual search.
  std::vector<DataFilePlace> firstDataDirs;
  // What is played: the show itself when empty (a test plays something shorter).
  ShowProcedure procedure;
};

class SteppedShow {
 public:
  // Starts the show's thread, which plays everything at the clock's start and then waits for
  // the first step.
  explicit SteppedShow(const ShowSetup& setup);
  SteppedShow(const SteppedShow&) = delete;
  SteppedShow& operator=(const SteppedShow&) = delete;
  // Stops the show where it stands (between two steps it always stands at a wait) and joins
  // its thread.
  ~SteppedShow();

  // Plays the next frame. With `keyDown`, a key goes down at the time of the frame after it.
  void step(bool keyDown);

  // Frames stepped so far; the last one stepped is frames() - 1.
  int64_t frames() const { return stepped_; }
  // The last frame stepped, and whether it shows exactly what the one before showed.
  const Frame& frame() const { return slots_[static_cast<size_t>(shownSlot_)]; }
  bool repeats() const { return repeats_; }
  // Its kSamplesPerFrame samples, in [-1, 1].
  const float* samples() const { return samples_.data(); }

  // Once the show has ended by the last frame's time (that frame shows its last screen): how.
  const ShowOutcome* ended() const { return endedShown_ ? &outcome_ : nullptr; }
  // The start of the show's clock, seconds since midnight.
  double startSeconds() const { return start_; }

 private:
  // The port the show runs on: the virtual clock behind a gate.
  class Gate final : public Port {
   public:
    explicit Gate(SteppedShow& show) : show_(show) {}
    double now() override { return show_.clock_.now(); }
    double secondsSinceMidnight() override { return show_.clock_.secondsSinceMidnight(); }
    bool waitUntil(double until, bool wakeOnKeyDown) override;
    bool takeKey(std::string& key) override { return show_.clock_.takeKey(key); }
    void idle() override;
    void playTone(const ToneEvent& tone) override { show_.speaker_.schedule(tone); }
    void stopSound() override { show_.speaker_.stop(show_.clock_.now()); }
    void screenChanged() override { show_.screenChanged_ = true; }

   private:
    SteppedShow& show_;
  };

  void run();
  // On the show's thread: the clock stands at the horizon; waits for the next step to move it.
  void holdAtHorizon();
  // Frame n, when the clock passes its time (or, once the show has ended, when it is stepped).
  void capture(int64_t n);

  double start_;
  ShowProcedure procedure_;
  record::VirtualPort clock_;
  Gate gate_;
  Machine machine_;
  Speaker speaker_;

  // Between the show's thread and the steps; the show's thread reads and changes everything
  // below only while it runs, and the steps only while it is held.
  std::mutex mutex_;
  std::condition_variable moved_;
  double granted_ = 0.0;      // the clock may run up to here
  double reached_ = 0.0;      // the clock stands here, held
  std::vector<double> keys_;  // keys to hand the clock when it is next held
  bool stop_ = false;
  bool finished_ = false;

  double horizon_ = 0.0;  // the show's thread's copy of granted_
  // The frames' pixels: every frame that shows something new is taken into the slot that the
  // frame before it does not use, so the frame being stepped and the one after it (which the
  // clock has already passed) are both at hand.
  std::array<Frame, 2> slots_;
  int lastSlot_ = 1;
  std::array<int, 2> slotOf_{};        // by frame number % 2
  std::array<bool, 2> repeatsOf_{};    // by frame number % 2
  bool screenChanged_ = true;          // since the last frame was taken
  bool lastShowedLatch_ = false;       // the last frame showed a latched palette entry
  int64_t captured_ = 0;               // frames taken so far
  int64_t capturedWhileRunning_ = -1;  // frames taken before the show ended
  ShowOutcome outcome_;

  int64_t stepped_ = 0;
  int shownSlot_ = 0;
  bool repeats_ = false;
  bool endedShown_ = false;
  std::vector<float> samples_ = std::vector<float>(kSamplesPerFrame, 0.0F);

  std::thread thread_;  // last: started once everything above is in place
};

}  // namespace vesmar::libretro
