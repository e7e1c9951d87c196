// SPDX-License-Identifier: GPL-2.0-or-later
// Watches one point of a window about a thousand times a second and writes a line each time
// its colour changes: "SECONDS RRGGBB", seconds of CLOCK_MONOTONIC (the clock a sound capture
// is stamped with). Ends after SECONDS, or on SIGTERM or SIGINT, or when the window goes (is
// unmapped or destroyed): then "SECONDS gone SEEN", SEEN the time of the last look that found
// it still there (it was there at SEEN or later, and gone by SECONDS: however late a busy
// machine lets this program look, the window's end lies between the two).
// Usage: screen_probe WINDOW-ID X Y SECONDS   (X, Y in hundredths of the window's size)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

volatile std::sig_atomic_t stopped = 0;
bool gone = false;

double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int onError(Display*, XErrorEvent*) {
  gone = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: screen_probe WINDOW-ID X Y SECONDS\n");
    return 2;
  }
  // A busy X server may turn a connection away for a moment: tried for a second or two.
  Display* display = nullptr;
  for (int tries = 0; display == nullptr && tries < 20; ++tries) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      const timespec pause{0, 100000000};
      nanosleep(&pause, nullptr);
    }
  }
  if (display == nullptr) {
    std::fprintf(stderr, "screen_probe: cannot open the display\n");
    return 1;
  }
  std::signal(SIGTERM, [](int) { stopped = 1; });
  std::signal(SIGINT, [](int) { stopped = 1; });
  XSetErrorHandler(&onError);
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const double px = std::atof(argv[2]) / 100.0, py = std::atof(argv[3]) / 100.0;
  const double until = monotonic() + std::atof(argv[4]);
  long last = -1;
  double seen = -1.0;
  const timespec nap{0, 1000000};
  while (stopped == 0 && !gone && monotonic() < until) {
    XWindowAttributes attributes{};
    const double asked = monotonic();
    if (XGetWindowAttributes(display, window, &attributes) == 0 || gone || attributes.map_state != IsViewable) {
      gone = true;
      break;
    }
    seen = asked;
    const int x = static_cast<int>(px * attributes.width), y = static_cast<int>(py * attributes.height);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    const double at = monotonic();
    if (image != nullptr) {
      const long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
      XDestroyImage(image);
      if (pixel != last) {
        std::printf("%.6f %06lx\n", at, pixel);
        std::fflush(stdout);
        last = pixel;
      }
    }
    nanosleep(&nap, nullptr);
  }
  if (gone) std::printf("%.6f gone %.6f\n", monotonic(), seen);
  XCloseDisplay(display);
  return 0;
}
