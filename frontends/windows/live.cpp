// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/windows/live.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vesmar {

// Paces frames from the show's screen to the window, and holds the show's thread, the message loop
// and the text output around them. The loop sleeps until wakeAt's moment or a message, dispatches
// what came, then calls step, which may take a frame into the ring and show the oldest one once it
// is due. wakeAt leaves out a wanted take while the ring is full: step would refuse it, and the
// loop would spin.
std::optional<FramePump::Clock::time_point> FramePump::wakeAt() const {
  std::optional<Clock::time_point> until;
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_));
  if (want_ && !full()) until = lastTake_ + interval;
  if (!empty() && (!until || due() < *until)) until = due();
  return until;
}

void FramePump::takeOne(Clock::time_point now) {
  // With 24 slots, first_ 22 and count_ 3 this picks slot 1. The ring must not be full here, or
  // the oldest waiting frame would be overwritten.
  Slot& slot = slots_[(first_ + count_) % slots_.size()];
  const bool followUp = take_(slot.frame);
  const double delay = delay_ ? delay_() : 0.0;
  slot.due = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
  ++count_;
  lastTake_ = now;
  // A palette flicker caught between two frames is in this one; the next shows it undone.
  want_ = followUp;
}

void FramePump::step(Clock::time_point now) {
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_));
  if (want_ && !full() && now - lastTake_ >= interval) takeOne(now);
  if (!empty() && due() <= now) {
    // The slot gets the previously shown frame, which a later take overwrites. One step shows one
    // frame; if the next is due too, wakeAt gives a past time and the loop comes straight back.
    std::swap(frame_, slots_[first_].frame);
    first_ = (first_ + 1) % slots_.size();
    --count_;
    show_(frame_);
  }
}

void ShowThread::start(HWND notify, std::function<ShowOutcome()> run) {
  thread_ = std::thread([this, notify, run = std::move(run)] {
    // Its wake-ups set the tones' times: it goes ahead of ordinary work.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    ShowOutcome outcome = run();
    {
      // Stored before the message is posted, so a window that calls outcome() on kShowDoneMessage
      // finds the result.
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
    }
    PostMessageW(notify, kShowDoneMessage, 0, 0);
  });
}

int runMessageLoop(FramePump& pump) {
  using Clock = FramePump::Clock;
  for (;;) {
    const auto wake = pump.wakeAt();
    DWORD timeout = INFINITE;
    if (wake) {
      // Rounded up: 0.4 ms cut to 0 would make the loop spin until the moment came. A moment
      // already past is clamped to 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
      timeout = static_cast<DWORD>(std::clamp<long long>(left, 0, 1000));
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    pump.step(Clock::now());
  }
}

double refreshInterval(HWND window) {
  int hz = 0;
  if (HDC dc = GetDC(window)) {
    hz = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(window, dc);
  }
  // Windows reports 0 or 1 for the hardware's default rate, which is no usable frequency.
  return hz > 1 ? 1.0 / hz : 1.0 / 60.0;
}

std::wstring wideText(const std::string& text) {
  if (text.empty()) return {};
  // Measures only; with an explicit length no terminating zero is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool attachConsole() {
  // Output already going somewhere (a pipe, a file, Wine's terminal) stays there.
  const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  std::FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
  return true;
}

void tell(const std::string& text, bool problem) {
  if (attachConsole()) {
    std::fputs(text.c_str(), problem ? stderr : stdout);
    std::fflush(problem ? stderr : stdout);
    if (!problem) return;
  }
  MessageBoxW(nullptr, wideText(text).c_str(), L"vesmar", MB_OK | (problem ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace vesmar
