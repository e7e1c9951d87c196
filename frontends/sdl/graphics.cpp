// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl/graphics.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <initializer_list>

namespace vesmar {

// Three independent helpers: one looks for direct rendering among the X server's extensions, one
// filters Xlib's errors for the whole process, and one clamps a window to the rectangle around
// every display. The X11 parts need both macros; without them the first answers true and the
// second does nothing. Only the error filter keeps state, the handler it replaced.
bool hardwareGraphics(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(VESMAR_WINDOW_X11)
  SDL_SysWMinfo info;
  // SDL refuses the query unless the version is filled in first, and the answer would then be
  // true.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    Display* display = info.info.x11.display;
    int opcode = 0, event = 0, error = 0;
    // Direct rendering comes through DRI3 or DRI2, or through the vendor's own extension.
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
      if (XQueryExtension(display, name, &opcode, &event, &error)) return true;
    }
    return false;
  }
#else
  (void)window;
#endif
  return true;
}

#if defined(SDL_VIDEO_DRIVER_X11) && defined(VESMAR_WINDOW_X11)
namespace {

int (*otherErrors)(Display*, XErrorEvent*) = nullptr;

int onXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return otherErrors != nullptr ? otherErrors(display, error) : 0;
}

}  // namespace
#endif

void letPassingWindowsPass() {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(VESMAR_WINDOW_X11)
  // Chained once only: a second call would save onXError as its own predecessor, and other errors
  // would recurse without end.
  if (otherErrors == nullptr) otherErrors = XSetErrorHandler(&onXError);
#endif
}

bool keepWithinDesktop(SDL_Window* window) {
  SDL_Rect desktop{};
  const int displays = SDL_GetNumVideoDisplays();
  for (int d = 0; d < displays; ++d) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(d, &bounds) != 0) continue;
    if (desktop.w == 0 || desktop.h == 0) {
      desktop = bounds;
    } else {
      // Two 1920x1080 displays side by side give 3840x1080.
      SDL_UnionRect(&desktop, &bounds, &desktop);
    }
  }
  if (desktop.w <= 0 || desktop.h <= 0) return false;  // nothing known to keep to
  SDL_SetWindowMaximumSize(window, desktop.w, desktop.h);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (w <= desktop.w && h <= desktop.h) return false;
  // Only the side that is too long shrinks: 5000x900 there becomes 3840x900.
  SDL_SetWindowSize(window, std::min(w, desktop.w), std::min(h, desktop.h));
  return true;
}

}  // namespace vesmar
