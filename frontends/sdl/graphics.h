// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the window needs of the display: whether it has graphics hardware a GL renderer can
// use, and the size it may take.
#include <SDL.h>

namespace vesmar {

// False when the display offers no direct rendering (a virtual X server, a remote display):
// a GL renderer there runs on a software rasteriser that costs many times what SDL's own
// drawing into the window's image does. True when unsure.
bool hardwareGraphics(SDL_Window* window);

// Keeps the window within the desktop (every display together): its largest size is set to
// that, and a window made larger all the same (by a window manager that does not heed it, or
// another program) is sized back. A picture scaled to more than any screen shows costs the
// whole size in memory and time on every frame, and shows nothing more. True when the window
// was sized back.
bool keepWithinDesktop(SDL_Window* window);

// Before the display is opened: an X error about a window that is gone is let pass. A window
// manager destroys the frame it put round the window when the window closes, and SDL's answer
// to a move it reported just before asks about that frame: the error is the race's, not a
// fault, and the display's default handler would end the program for it. Every other error
// goes where it went before.
void letPassingWindowsPass();

}  // namespace vesmar
