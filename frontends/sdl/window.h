// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window front-end as a library: the SDL window, the audio device, the keyboard and the
// event loop around a show thread on a Machine. `vesmar` runs the show in it as it stands;
// a harness can watch the frames it presents and run its own procedure on the services.
#include <functional>
#include <optional>

#include "services/screen.h"
#include "services/services.h"

namespace vesmar {

// Told on the window's main thread what it shows.
class WindowObserver {
 public:
  WindowObserver() = default;
  WindowObserver(const WindowObserver&) = delete;
  WindowObserver& operator=(const WindowObserver&) = delete;
  virtual ~WindowObserver() = default;
  // A frame has just been presented; `frame` is what it shows.
  virtual void framePresented(const Frame& frame) = 0;
};

struct WindowSetup {
  // What the show's thread runs on the window's services: the show itself when empty. A
  // procedure may hand the services on wrapped in a decorator of its own. It ends as the show
  // does: by returning, by endShow, or by ShowStopped when the window goes.
  std::function<void(Services&)> procedure;
  WindowObserver* observer = nullptr;
  // Calm mode: the picture without the show's flashes (see frontends/kit/calm.h).
  bool calm = false;
  // The time of day the show is seeded from, seconds since midnight (`--show S`: the show
  // numbered S, as the recorder's --time S and the page's ?show=S play it); the clock's when
  // empty.
  std::optional<double> showStart;
};

// Opens the window, runs the procedure in it until it ends or the window is closed, and
// returns the program's exit status.
int runWindow(const WindowSetup& setup = {});

}  // namespace vesmar
