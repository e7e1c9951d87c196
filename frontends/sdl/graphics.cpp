#include "frontends/sdl/graphics.h"

#include <SDL_syswm.h>

#include <initializer_list>

namespace vesmar {

bool hardwareGraphics(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(VESMAR_WINDOW_X11)
  SDL_SysWMinfo info;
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

}  // namespace vesmar
