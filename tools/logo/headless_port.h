// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A port with no window, no speaker and a clock of its own that moves only when the show
// waits: for the logo maker's renderer, the fuzzer and tests. Waits never sleep.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "services/port.h"
#include "services/services.h"

namespace vesmar {

class HeadlessPort final : public Port {
 public:
  double clock = 0.0;
  std::vector<ToneEvent> tones;          // every tone played, in order
  std::vector<double> waits;             // the length of every wait, in seconds
  std::vector<double> keyDowns;          // times at which a key goes down, ascending
  std::function<void()> beforeEachWait;  // a look at the screen as each wait begins

  double now() override { return clock; }
  double secondsSinceMidnight() override { return 0.0; }
  bool waitUntil(double until, bool wakeOnKeyDown) override {
    if (beforeEachWait) beforeEachWait();
    waits.push_back(until - clock);
    if (!keyDowns.empty() && keyDowns.front() >= clock && keyDowns.front() <= until) {
      clock = keyDowns.front();
      keyDowns.erase(keyDowns.begin());
      keys_.push_back("k");
      if (wakeOnKeyDown) return true;
    }
    if (std::isinf(until)) throw ShowStopped{};  // nothing would ever happen again
    clock = std::max(clock, until);
    return false;
  }
  bool takeKey(std::string& key) override {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.erase(keys_.begin());
    return true;
  }
  void idle() override {}
  void playTone(const ToneEvent& tone) override { tones.push_back(tone); }
  void stopSound() override {}
  void screenChanged() override {}

 private:
  std::vector<std::string> keys_;
};

}  // namespace vesmar
