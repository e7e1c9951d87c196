// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the Windows window and the screensaver share: the port (the real clock and keyboard,
// the screen under a lock, the speaker on waveOut), the pace at which frames are taken and
// shown, and the show's thread.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/kit/real_time_port.h"
#include "frontends/kit/show_outcome.h"
#include "frontends/windows/wave_out.h"
#include "services/screen.h"

namespace vesmar {

// Posted to the window the port tells: the screen changed since the last frame was taken.
constexpr UINT kScreenChangedMessage = WM_APP + 1;
// Posted when the show's thread has ended.
constexpr UINT kShowDoneMessage = WM_APP + 2;

class WinPort final : public RealTimePort {
 public:
  // `sound` may be null (silent).
  WinPort(HWND notify, WaveOut* sound) : notify_(notify), sound_(sound) {}

  void lockScreen() override { screen_.lock(); }
  void unlockScreen() override { screen_.unlock(); }

  void screenChanged() override {
    if (stopRequested()) throw ShowStopped{};
    // Only the change from clean to dirty wakes the window.
    if (!dirty_.exchange(true)) PostMessageW(notify_, kScreenChangedMessage, 0, 0);
  }
  void playTone(const ToneEvent& tone) override {
    if (stopRequested()) throw ShowStopped{};
    if (sound_ != nullptr) sound_->play(tone);
  }
  void stopSound() override {
    if (sound_ != nullptr) sound_->stop();
  }
  double toneChainGrace() const override { return sound_ != nullptr ? WaveOut::kToneChainGrace : 0.0; }

  // The window's thread: copies the next frame with `take` under the screen lock; returns what
  // `take` does (whether the frame after it must follow).
  bool takeFrame(const std::function<bool(Frame&)>& take, Frame& frame) {
    std::lock_guard lock(screen_);
    dirty_.store(false);
    return take(frame);
  }

 private:
  const HWND notify_;
  WaveOut* const sound_;
  std::mutex screen_;
  std::atomic<bool> dirty_{false};
};

// Frames are taken from the screen at most one a display refresh when it has changed, and
// shown when the sound of their moment is heard.
class FramePump {
 public:
  using Clock = std::chrono::steady_clock;
  // `take` copies the screen (returns whether the next frame must follow), `delay` is the
  // sound's delay in seconds, `show` puts a frame up.
  FramePump(std::function<bool(Frame&)> take, std::function<double()> delay, std::function<void(const Frame&)> show)
      : take_(std::move(take)), delay_(std::move(delay)), show_(std::move(show)) {}

  void screenChanged() { want_ = true; }
  void setInterval(double seconds) { interval_ = seconds; }
  // Until when the window's loop may sleep; none: until a message comes.
  std::optional<Clock::time_point> wakeAt() const;
  // Takes and shows what is due.
  void step(Clock::time_point now);
  const Frame& shown() const { return frame_; }

 private:
  void takeOne(Clock::time_point now);

  // Frames taken and not yet shown, oldest first: a ring allocated once, as much as a few
  // tenths of a second of sound's delay holds at 60 frames a second.
  struct Slot {
    Frame frame;
    Clock::time_point due{};
  };
  static constexpr size_t kQueued = 24;
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == slots_.size(); }
  Clock::time_point due() const { return slots_[first_].due; }

  std::function<bool(Frame&)> take_;
  std::function<double()> delay_;
  std::function<void(const Frame&)> show_;
  std::vector<Slot> slots_{kQueued};
  size_t first_ = 0;
  size_t count_ = 0;
  Frame frame_;
  bool want_ = true;
  double interval_ = 1.0 / 60.0;
  Clock::time_point lastTake_{};
};

// The show on a thread of its own; the window hears of its end by kShowDoneMessage.
class ShowThread {
 public:
  ShowThread() = default;
  ShowThread(const ShowThread&) = delete;
  ShowThread& operator=(const ShowThread&) = delete;
  ~ShowThread() { join(); }

  void start(HWND notify, std::function<ShowOutcome()> run);
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  ShowOutcome outcome() {
    std::lock_guard lock(mutex_);
    return outcome_;
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  ShowOutcome outcome_;
};

// The window's message loop: sleeps until a message or the pump's next moment, dispatches the
// messages, steps the pump; returns WM_QUIT's code.
int runMessageLoop(FramePump& pump);

// The display's refresh interval, seconds (1/60 when it does not say).
double refreshInterval(HWND window);

// Text between UTF-8 and Windows' UTF-16.
std::wstring wideText(const std::string& text);

// Where --help and the messages go: the console the program was started from, when there is
// one (a program with a window has none of its own); true when there is.
bool attachConsole();
// Says something where the user sees it: on that console, else (and a problem always) in a
// message box.
void tell(const std::string& text, bool problem);

}  // namespace vesmar
