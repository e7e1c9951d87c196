// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screensaver: show after show, silent, drawn with plain Xlib into a window that someone
// else made (xscreensaver's, its settings dialog's preview, or the root window), at 4:3
// whatever size the window has. It never ends by itself; SIGTERM ends it at once, as the
// signal's own default does (xscreensaver tells a hack killed by its SIGTERM from one that
// exited by itself). `vesmar --root` and `vesmar --window-id ID` run it.
#include <cstdint>
#include <optional>
#include <string>

namespace vesmar {

struct SaverSetup {
  // The window to draw on; when absent, $XSCREENSAVER_WINDOW, then the root window.
  std::optional<uint64_t> window;
  bool calm = false;
};

// Reads a window id as X tools write it (0x hex or decimal); false when it is not one.
bool parseWindowId(const std::string& text, uint64_t& id);

// Runs until a signal or the loss of the window or display; returns the exit status when it
// cannot start.
int runSaver(const SaverSetup& setup);

}  // namespace vesmar
