#pragma once
// Whether the window's display has graphics hardware that a GL renderer can use.
#include <SDL.h>

namespace vesmar {

// False when the display offers no direct rendering (a virtual X server, a remote display):
// a GL renderer there runs on a software rasteriser that costs many times what SDL's own
// drawing into the window's image does. True when unsure.
bool hardwareGraphics(SDL_Window* window);

}  // namespace vesmar
