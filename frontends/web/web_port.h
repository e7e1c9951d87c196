// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's port: the page's clock (the sound's own clock while sound plays), keys from the
// page, the screen on a <canvas> and the speaker through Web Audio. The show runs on the page's
// only thread; every wait hands the thread back to the browser (Asyncify) and the show resumes
// where it slept.
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/kit/calm.h"
#include "frontends/kit/pixels.h"
#include "services/port.h"
#include "services/screen.h"
#include "services/speaker.h"

namespace vesmar {

class WebPort final : public Port {
 public:
  // sampleRate 0: the page has no sound, tones only keep their time.
  explicit WebPort(int sampleRate);

  // The screen to present; set once the machine that owns it exists.
  void attach(Screen& screen) { screen_ = &screen; }

  // The show's clock: the page's clock, less how late the browser woke the show from its last
  // wait or kept it in its last turn (at most kForgiven), so that a timer firing a few ms late
  // does not push back what the show does next.
  double now() override;
  double secondsSinceMidnight() override;
  bool waitUntil(double until, bool wakeOnKeyDown) override;
  bool takeKey(std::string& key) override;
  void idle() override;
  void playTone(const ToneEvent& tone) override;
  void stopSound() override;
  void screenChanged() override;

  // Shows the screen as it is now, whatever was shown last.
  void presentNow();

  // The most of a late wake-up that the show's clock forgives, seconds.
  static constexpr double kForgiven = 0.025;

 private:
  // The page's clock, seconds: the sound's clock while sound plays, time spent hidden left out.
  static double pageClock();
  // Between two turns of the browser: sound rendered up to now, a frame when one is due.
  void service(double t);
  void present(double t);
  void pumpSound();
  // Hands the thread to the browser: for up to `seconds`, woken early by a key going down
  // (wakeOnKey) or by the next display frame (while a frame waits to be shown).
  void sleepFor(double seconds, bool wakeOnKey, int keyStamp);
  void afterSleep();
  // The show's clock stands back by `late`, as far as forgiven.
  void forgive(double late);
  void noteStretch();

  Screen* screen_ = nullptr;
  Frame frame_;
  CalmPalette calm_;
  const PixelTable pixels_{PixelFormat::Rgba32};
  std::vector<uint32_t> rgba_;
  bool dirty_ = true;
  double changedAt_ = 0.0;     // the show's time of the first change not yet taken
  int presentedAt_ = -1;       // display frame of the last present
  double lastPresent_ = -1.0;  // and its time
  double lastSleep_ = 0.0;     // when the show last gave the browser a turn
  double late_ = 0.0;          // how late the last wait woke, as far as forgiven
  double lost_ = 0.0;          // lateness beyond that, in all
  bool waited_ = false;        // the show has waited once
  bool polled_ = false;        // the show has polled the keyboard once
  double longestStretch_ = 0.0;

  double origin_;  // sample 0 of the speaker's timeline lies here on the port's timeline
  int rate_;
  Speaker speaker_;
  int64_t rendered_ = 0;  // samples handed to the page so far
  std::vector<float> samples_;
};

}  // namespace vesmar
