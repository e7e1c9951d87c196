// SPDX-License-Identifier: GPL-2.0-or-later
// A plain X window for the screensaver mode to draw in, as xscreensaver's settings dialog
// makes one for its preview: foreign_window WIDTH HEIGHT prints the window's id once it is
// mapped and keeps it until it is killed. Its background is mid grey, so a picture that does
// not fill the window with its black bars shows.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: foreign_window WIDTH HEIGHT\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "foreign_window: bad size\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "foreign_window: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, 0x808080);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  std::printf("0x%lx\n", window);
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
