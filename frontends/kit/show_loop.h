// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Show after show on one port, for a front-end that never ends by itself (a screensaver):
// every show on fresh services and seeded from the clock as the show always is, a short black
// pause between two shows, the show's last wait for a key answered after a look at the
// finished field, and a start that failed on the data file left on the screen for a while and
// then tried again. Keys never reach the shows.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "frontends/kit/show_outcome.h"
#include "services/machine.h"
#include "services/port.h"
#include "services/screen.h"
#include "services/services.h"

namespace vesmar {

// Seconds on the port's clock.
struct ShowLoopTiming {
  double blackPause = 2.0;          // black screen between two shows
  double finalLook = 20.0;          // the finished field stays up this long before the next show
  double retryAfterFailure = 60.0;  // tries of a failing data file start this far apart
};

class ShowLoop {
 public:
  using Timing = ShowLoopTiming;
  // How one show ended, told on the loop's thread.
  struct End {
    uint64_t show = 0;  // counts from 1
    ShowOutcome outcome;
  };
  using Procedure = ShowProcedure;

  // `procedure` is what each show runs (the show itself when empty).
  explicit ShowLoop(Port& port, Timing timing = {}, Procedure procedure = {});
  ShowLoop(const ShowLoop&) = delete;
  ShowLoop& operator=(const ShowLoop&) = delete;
  ~ShowLoop();

  // Plays shows until `shows` of them have ended by their rules or on the data file, and
  // returns the last one's outcome. A show stopped (the port threw ShowStopped, in a show or
  // in a pause between two) or broken by an error ends the loop at once with its outcome.
  ShowOutcome run(uint64_t shows = std::numeric_limits<uint64_t>::max());

  // Only while holding the port's screen lock: copies what the next frame shows (see
  // Screen::takeFrame) and returns true when the frame after it must follow.
  bool takeFrame(Frame& frame);
  // Under the screen lock too: the show the screen belongs to, from 1 (0 before the first).
  uint64_t show() const { return show_; }

  // Called as each show ends, before the pause.
  std::function<void(const End&)> onEnd;

 private:
  class ShowPort;
  void freshScreen();

  Port& port_;
  Timing timing_;
  Procedure procedure_;
  std::unique_ptr<ShowPort> showPort_;
  std::unique_ptr<Machine> machine_;
  uint64_t show_ = 0;
};

}  // namespace vesmar
