// SPDX-License-Identifier: GPL-2.0-or-later
// The screensaver: the show's thread plays show after show (ShowLoop) on the real clock, and
// the main thread draws the screen into a window it did not make (SaverWindow). Only what
// changed since the last frame is scaled and sent, at most 30 times a second.
#include "frontends/saver/saver.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "frontends/kit/calm.h"
#include "frontends/kit/programs.h"
#include "frontends/kit/real_time_port.h"
#include "frontends/kit/show_loop.h"
#include "frontends/saver/saver_window.h"

namespace vesmar {

bool parseWindowId(const std::string& text, uint64_t& id) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
  // X resource ids have 29 bits; 0 is no window.
  if (ec != std::errc{} || end != last || first == last || value == 0 || value > 0x1FFFFFFFU) return false;
  id = value;
  return true;
}

namespace {

constexpr const char* kProgram = kWindowProgram;
// At most 30 frames a second: the show's clock ticks 18.2 times a second, a palette flash
// shorter than a frame still shows in the next one, and every frame sent costs the X server too.
constexpr double kFrameInterval = 1.0 / 30.0;

// Set once the window has been found: from then on an error about it means it is gone.
std::atomic<bool> gStarted{false};
uint64_t gWindowId = 0;

// The window can be destroyed before the signal comes (xscreensaver does that): every error
// about it then ends the program at once, where Xlib's own handler would print and exit and a
// toolkit's could wait on locks.
int onXError(Display* display, XErrorEvent* error) {
  if (!gStarted.load()) {
    std::fprintf(stderr, "%s: no window 0x%llx to draw on\n", kProgram, static_cast<unsigned long long>(gWindowId));
    _exit(1);
  }
  if (error->error_code == BadWindow || error->error_code == BadDrawable) _exit(0);
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "%s: the X server refused a request (%s)\n", kProgram, text);
  _exit(1);
}

// The display went away (the session ended).
int onXIOError(Display*) { _exit(0); }

// The port: RealTimePort's real clock, the screen under a lock, and a pipe that wakes the main
// thread when the screen changes. The speaker stays silent; the tones still pace the show.
class SaverPort final : public RealTimePort {
 public:
  explicit SaverPort(int wakeFd) : wakeFd_(wakeFd) {}

  void lockScreen() override { screen_.lock(); }
  void unlockScreen() override { screen_.unlock(); }
  void screenChanged() override {
    if (!dirty_.exchange(true)) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = write(wakeFd_, &byte, 1);
    }
  }

  std::mutex& screen() { return screen_; }
  void clean() { dirty_.store(false); }

 private:
  const int wakeFd_;
  std::mutex screen_;
  std::atomic<bool> dirty_{false};
};

void reportEnd(const ShowLoop::End& end) {
  if (end.outcome.kind != ShowOutcome::Kind::DataFileFailed) return;
  // Said once: xscreensaver keeps what a hack writes in its log.
  static bool said = false;
  if (said) return;
  said = true;
  std::fputs(outcomeReport(kProgram, end.outcome).c_str(), stderr);
  std::fprintf(stderr, "%s: the screensaver tries again every minute\n", kProgram);
}

// SIGTERM, SIGINT and SIGHUP end the program at once with their own default action, in whatever
// thread they land, whatever that thread is doing: nothing is left to save, and whoever sent the
// signal sees the program killed by it, as a hack should be.
void takeEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    signal(sig, SIG_DFL);
    sigaddset(&ending, sig);
  }
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// The window asked for: the option's, else $XSCREENSAVER_WINDOW's, else 0 (the root window).
bool chosenWindow(const SaverSetup& setup, uint64_t& id) {
  id = 0;
  if (setup.window) {
    id = *setup.window;
  } else if (const char* env = std::getenv("XSCREENSAVER_WINDOW"); env != nullptr && *env != '\0') {
    if (!parseWindowId(env, id)) {
      std::fprintf(stderr, "%s: XSCREENSAVER_WINDOW is not a window id: %s\n", kProgram, env);
      return false;
    }
  }
  return true;
}

Display* openDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot open the display %s\n", kProgram, name != nullptr ? name : "(DISPLAY is not set)");
    return nullptr;
  }
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIOError);
  return display;
}

// Show after show on the loop's own thread; it never ends but by an error.
void startShows(ShowLoop& loop) {
  loop.onEnd = reportEnd;
  std::thread([&loop] {
    std::fputs(outcomeReport(kProgram, loop.run()).c_str(), stderr);
    _exit(1);
  }).detach();
}

// The window's events: its new size, an exposure, its end. False when the program must end
// (with status `status`).
bool handleEvents(Display* display, Window window, SaverWindow& picture, int& status) {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ConfigureNotify && event.xconfigure.window == window) {
      std::string error;
      if (!picture.resize(event.xconfigure.width, event.xconfigure.height, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        status = 1;
        return false;
      }
    } else if (event.type == Expose && event.xexpose.count == 0) {
      picture.exposed();
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
      status = 0;
      return false;
    }
  }
  return true;
}

// Draws frame after frame as the screen changes, at most once a frame interval, until the window
// goes; returns the exit status.
int drawShows(Display* display, Window window, SaverWindow& picture, SaverPort& port, ShowLoop& loop, int wakeFd,
              bool calmMode) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameInterval));
  const CalmPalette calm(calmMode);
  Frame frame;
  bool wantFrame = true;
  Clock::time_point lastFrame{};
  for (;;) {
    int status = 0;
    if (!handleEvents(display, window, picture, status)) return status;
    if (wantFrame && Clock::now() - lastFrame >= interval) {
      {
        std::lock_guard lock(port.screen());
        port.clean();
        wantFrame = loop.takeFrame(frame);
      }
      picture.draw(frame, calm.shown(frame));
      lastFrame = Clock::now();
    } else if (picture.wholeDue()) {
      picture.draw(frame, calm.shown(frame));
    }
    int timeout = -1;
    if (wantFrame) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastFrame + interval - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 1000));
    }
    if (XPending(display) > 0) continue;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (read(wakeFd, drain, sizeof drain) > 0) {
      }
      wantFrame = true;
    }
  }
}

}  // namespace

int runSaver(const SaverSetup& setup) {
  takeEndingSignals();
  uint64_t id = 0;
  if (!chosenWindow(setup, id)) return 1;
  Display* display = openDisplay();
  if (display == nullptr) return 1;
  const Window window = id != 0 ? static_cast<Window>(id) : RootWindow(display, DefaultScreen(display));
  gWindowId = window;

  SaverWindow picture(display, window);
  std::string error;
  if (!picture.open(error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  gStarted.store(true);

  int wake[2] = {-1, -1};
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror(kProgram);
    return 1;
  }
  SaverPort port(wake[1]);
  ShowLoop loop(port);
  startShows(loop);
  // The show's thread is detached and uses the loop and the port: the process ends here.
  _exit(drawShows(display, window, picture, port, loop, wake[0], setup.calm));
}

}  // namespace vesmar
