// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/web/web_port.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "frontends/web/page_calls.h"
#include "services/machine.h"
#include "services/services.h"

namespace vesmar {
namespace {

// The longest the show sleeps in one piece: the speaker's stream is fed at least this often.
constexpr double kSlice = 0.025;
// A show that has computed this long without waiting lets the browser breathe at its next poll.
constexpr double kBreathAfter = 1.0 / 60.0;
// With no display frames coming (a hidden page), frames are still shown this often.
constexpr double kFrameFallback = 0.1;
// Waiting for a key, the show looks again this often.
constexpr double kIdleWait = 0.05;
// Samples whose smoothing may still change when the next tone comes are held back.
constexpr int64_t kHoldBack = Speaker::kEdgeHalfWidth + 2;
constexpr size_t kMaxBlock = 4096;

}  // namespace

WebPort::WebPort(int sampleRate)
    : rgba_(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0),
      origin_(pageClock()),
      rate_(sampleRate),
      speaker_(sampleRate > 0 ? sampleRate : 48000),
      samples_(kMaxBlock, 0.0F) {
  lastSleep_ = origin_;
  changedAt_ = origin_;
  vesmar_show_started(origin_);
}

double WebPort::pageClock() { return vesmar_clock_ms() / 1000.0; }

double WebPort::now() { return pageClock() - late_; }

double WebPort::secondsSinceMidnight() {
  const double seconds = vesmar_seconds_since_midnight();
  // The show's number: the start that replays it, in the window, the recorder and the page.
  vesmar_show_number(static_cast<double>(timerHundredths(seconds)));
  return seconds;
}

bool WebPort::waitUntil(double until, bool wakeOnKeyDown) {
  const int stamp = vesmar_key_stamp();
  if (now() >= until) return false;
  if (!waited_) {
    // The title's timed part starts with the show's first wait.
    waited_ = true;
    vesmar_note("firstWait", pageClock() - origin_);
  }
  for (;;) {
    const double t = pageClock();
    if (t >= until) {
      // Woken late: the show goes on as if the timer had been on time, so that a tone it asks
      // for next still follows the one sounding without a gap. Only a small lateness is
      // forgiven; the sound already handed to the page lies before it.
      forgive(t - until);
      return false;
    }
    late_ = 0.0;
    if (wakeOnKeyDown && vesmar_key_stamp() != stamp) return true;
    service(t);
    sleepFor(std::min(until - t, kSlice), wakeOnKeyDown, stamp);
  }
}

bool WebPort::takeKey(std::string& key) {
  const double t = pageClock();
  if (!polled_) {
    // The title is over when the show first empties the key buffer: on the show's clock and
    // on the page's.
    polled_ = true;
    vesmar_note("titleEnd", now() - origin_);
    vesmar_note("titleEndClock", t - origin_);
  }
  if (t - lastSleep_ >= kBreathAfter) {
    // The show has computed a frame's time without waiting: a short turn for the browser.
    service(t);
    noteStretch();
    const double turnStart = pageClock();
    vesmar_yield();
    afterSleep();
    // The turn should have been over at once; what the browser kept on top is forgiven too.
    forgive(late_ + (pageClock() - turnStart));
  }
  std::array<char, 64> text{};
  const int length = vesmar_take_key(text.data(), static_cast<int>(text.size()));
  if (length < 0) return false;
  key.assign(text.data(), static_cast<size_t>(length));
  return true;
}

void WebPort::forgive(double late) {
  late_ = std::min(late, kForgiven);
  if (late > kForgiven) {
    // The browser held the page up for longer: that much of the show's time is lost.
    lost_ += late - kForgiven;
    vesmar_note("lostToStalls", lost_);
  }
}

void WebPort::idle() {
  // The show polls for a key with nothing in between: sleep until one goes down.
  late_ = 0.0;
  const double t = pageClock();
  const int stamp = vesmar_key_stamp();
  service(t);
  sleepFor(kIdleWait, true, stamp);
}

void WebPort::playTone(const ToneEvent& tone) {
  vesmar_tone(tone.frequency, tone.start, tone.duration);
  if (rate_ <= 0) return;
  speaker_.schedule({tone.frequency, tone.start - origin_, tone.duration});
}

void WebPort::stopSound() {
  if (rate_ <= 0) return;
  speaker_.stop(now() - origin_);
  vesmar_sound_flush();
}

void WebPort::screenChanged() {
  if (dirty_) return;
  dirty_ = true;
  changedAt_ = now();
}

void WebPort::presentNow() {
  vesmar_picture_flush();
  present(pageClock());
}

void WebPort::service(double t) {
  pumpSound();
  // Calm mode switched on or off shows at once, also on a still screen.
  if (!dirty_ && (vesmar_calm() != 0) == calm_.on()) return;
  // One frame per display refresh; a hidden page gets no refreshes and is shown now and then.
  if (vesmar_frame_count() != presentedAt_ || t - lastPresent_ >= kFrameFallback) present(t);
}

void WebPort::present(double t) {
  if (screen_ == nullptr) return;
  // The frame stands for the moment of its first change; the page shows it when the sound of
  // that moment is heard.
  const double moment = changedAt_;
  // A flicker set and undone since the last frame is shown for this one frame; the frame after
  // it shows the palette as it is.
  dirty_ = screen_->takeFrame(frame_);
  if (dirty_) changedAt_ = now();
  calm_.setOn(vesmar_calm() != 0);
  // ImageData bytes are R, G, B, A.
  pixels_.convert(frame_, calm_.shown(frame_), rgba_.data());
  vesmar_present(rgba_.data(), static_cast<int>(rgba_.size()), moment);
  presentedAt_ = vesmar_frame_count();
  lastPresent_ = t;
}

void WebPort::pumpSound() {
  if (rate_ <= 0) return;
  // Everything before the show's clock is settled: it never steps back, and tones start no
  // earlier than it.
  const auto settled = static_cast<int64_t>(std::floor((now() - origin_) * rate_)) - kHoldBack;
  while (rendered_ < settled) {
    const auto count = static_cast<size_t>(std::min<int64_t>(settled - rendered_, kMaxBlock));
    const bool silent = speaker_.resting();
    speaker_.render(rendered_, samples_.data(), count);
    // Sample n of the speaker's timeline sounds at origin_ + n / rate on the page's clock.
    if (silent) {
      vesmar_sound_silence(static_cast<double>(rendered_), static_cast<int>(count));
    } else {
      vesmar_sound_samples(static_cast<double>(rendered_), samples_.data(), static_cast<int>(count));
    }
    rendered_ += static_cast<int64_t>(count);
  }
}

void WebPort::sleepFor(double seconds, bool wakeOnKey, int keyStamp) {
  noteStretch();
  vesmar_wait(seconds * 1000.0, wakeOnKey ? 1 : 0, keyStamp, dirty_ ? 1 : 0);
  afterSleep();
}

void WebPort::noteStretch() {
  // The longest the show has kept the browser waiting, for the page's figures.
  const double stretch = pageClock() - lastSleep_;
  if (stretch > longestStretch_) {
    longestStretch_ = stretch;
    vesmar_note("longestStretch", stretch);
  }
}

void WebPort::afterSleep() {
  lastSleep_ = pageClock();
  if (vesmar_stop_requested() != 0) throw ShowStopped{};
}

}  // namespace vesmar
