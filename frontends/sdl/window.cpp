// The window front-end: the show runs on its own thread on a Machine over this port; the main
// thread owns SDL — events, the picture and the audio device.
#include "frontends/sdl/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "frontends/kit/calm.h"
#include "frontends/kit/pixels.h"
#include "frontends/kit/programs.h"
#include "frontends/kit/real_time_port.h"
#include "frontends/kit/show_outcome.h"
#include "frontends/sdl/audio_out.h"
#include "frontends/sdl/frame_queue.h"
#include "frontends/sdl/graphics.h"
#include "frontends/sdl/keys.h"
#include "frontends/sdl/timing_log.h"
#include "services/machine.h"

namespace vesmar {
namespace {

constexpr const char* kProgram = kWindowProgram;
constexpr int kLogicalWidth = 640;  // the screen shown at 4:3
constexpr int kLogicalHeight = 480;
constexpr double kMessageSeconds = 3.0;

// The port: the real clock and keyboard of RealTimePort, the screen shared with the main thread
// under a lock, and the speaker on the audio device.
class WindowPort final : public RealTimePort {
 public:
  WindowPort(Uint32 redrawEvent, AudioOut& audio, TimingLog* log) : redrawEvent_(redrawEvent), audio_(audio), log_(log) {}

  void lockScreen() override { screen_.lock(); }
  void unlockScreen() override { screen_.unlock(); }

  void screenChanged() override {
    if (stopRequested()) throw ShowStopped{};
    // Only the change from clean to dirty wakes the main thread.
    if (!dirty_.exchange(true)) pushEvent(redrawEvent_);
  }

  void playTone(const ToneEvent& tone) override {
    if (stopRequested()) throw ShowStopped{};
    audio_.play(tone);
    if (log_ != nullptr) log_->tone(TimingLog::seconds(origin()) + tone.start, tone.frequency, tone.duration);
  }
  void stopSound() override { audio_.stop(); }
  double toneChainGrace() const override { return AudioOut::kToneChainGrace; }
  // The show asked for by its number, or the one the clock gives.
  void fixStart(double seconds) { start_ = seconds; }
  double secondsSinceMidnight() override {
    return start_ ? *start_ : RealTimePort::secondsSinceMidnight();
  }

  // Main thread: copies what the next frame shows; true when the frame after it must follow.
  // Drawing on the screen goes on meanwhile: the copy is all that waits for the lock.
  bool takeFrame(Machine& machine, Frame& frame) {
    std::lock_guard lock(screen_);
    dirty_.store(false);
    return machine.screen().takeFrame(frame);
  }

  static void pushEvent(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
  }

 private:
  const Uint32 redrawEvent_;
  AudioOut& audio_;
  TimingLog* const log_;
  std::optional<double> start_;
  std::mutex screen_;
  std::atomic<bool> dirty_{false};
};

// SIGINT and SIGTERM are blocked in every thread and taken here; they stop the show and wake
// the main thread. SIGUSR1 only ends this thread.
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    // A sound or log pipe whose reader went away makes its writes fail; it does not kill the show.
    signal(SIGPIPE, SIG_IGN);
  }
  void start(RealTimePort& port) {
    thread_ = std::thread([this, &port] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0) continue;
        if (sig == SIGUSR1) return;
        signalled_.store(true);
        port.requestStop();
        WindowPort::pushEvent(SDL_QUIT);
      }
    });
  }
  // Ends the watch; signals that come later stay blocked and die with the program.
  void stop() {
    if (thread_.joinable()) {
      pthread_kill(thread_.native_handle(), SIGUSR1);
      thread_.join();
    }
  }
  ~SignalWatch() { stop(); }

 private:
  sigset_t set_{};
  std::thread thread_;
  std::atomic<bool> signalled_{false};
};

// The largest 4:3 window within about 80% of the desktop.
void windowSize(int& w, int& h) {
  w = kLogicalWidth;
  h = kLogicalHeight;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  const double width = std::min(usable.w * 0.8, usable.h * 0.8 * 4.0 / 3.0);
  w = std::max(320, static_cast<int>(width) / 4 * 4);
  h = w / 4 * 3;
}

// Opens the audio device with the sound libraries' own complaints about missing cards kept
// off the terminal: the one line the program prints says it all.
bool openQuietly(AudioOut& audio, std::string& reason) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && sink >= 0) dup2(sink, STDERR_FILENO);
  const bool opened = audio.open(reason);
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (sink >= 0) close(sink);
  return opened;
}

// Starts SDL's video on the display the environment names, or says why there is none. Without
// a display SDL would fall back to drawing off screen, where nobody sees the show. An X server
// may turn a connection away for a moment: one that is still starting, or one resetting because
// its last client left, which drops whoever is connecting just then. So a display that does not
// answer is tried again for about a second and a half before the window is given up.
bool openDisplay() {
  const bool driverChosen = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
  const char* x11 = SDL_getenv("DISPLAY");
  const bool wayland = SDL_getenv("WAYLAND_DISPLAY") != nullptr;
  if (!driverChosen && x11 == nullptr && !wayland) {
    std::fprintf(stderr, "%s: no display to open a window on (DISPLAY is not set)\n", kProgram);
    return false;
  }
  // Only an X display named: the window goes there or nowhere, SDL is not to look elsewhere.
  const bool onlyX11 = !driverChosen && !wayland;
  if (onlyX11) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  std::string error;
  for (auto pause = std::chrono::milliseconds(50);; pause *= 2) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
      const std::string_view driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
      if (driverChosen || (driver != "offscreen" && driver != "dummy")) return true;
      error = "no display to open a window on";
      SDL_Quit();
    } else if (onlyX11) {
      error = std::string("cannot open a window: no connection to the X display \"") + x11 + "\" (DISPLAY)";
    } else {
      error = std::string("cannot open a window: ") + SDL_GetError();
    }
    if (pause > std::chrono::milliseconds(800)) break;
    std::this_thread::sleep_for(pause);
  }
  std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
  return false;
}

class App {
 public:
  explicit App(const WindowSetup& setup) : setup_(setup), calm_(setup.calm) {}
  int run();

 private:
  bool openWindow();
  void handle(const SDL_Event& event);
  void take(std::chrono::steady_clock::time_point now);
  void present();
  void draw();
  double refreshInterval() const;
  void toggleFullscreen();
  void startShow();

  const WindowSetup& setup_;
  SignalWatch signals_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 redrawEvent_ = 0;
  Uint32 doneEvent_ = 0;

  std::unique_ptr<TimingLog> log_ = TimingLog::fromEnvironment();
  std::unique_ptr<AudioOut> audio_;
  std::unique_ptr<WindowPort> port_;
  std::unique_ptr<Machine> machine_;
  std::thread show_;
  std::promise<void> showEnding_;
  std::future<void> showEnded_ = showEnding_.get_future();
  std::mutex outcomeMutex_;
  ShowOutcome outcome_;

  // Frames wait here until their moment's sound is heard; frame_ is the one on show.
  FrameQueue queue_;
  Frame frame_;
  CalmPalette calm_;
  const PixelTable pixels_{PixelFormat::Argb8888};  // the texture's format
  bool wantFrame_ = true;  // the screen changed since the last frame was taken
  bool repaint_ = false;   // the window needs the frame on show drawn again
  bool quit_ = false;
  int exitCode_ = 0;
  bool showingMessage_ = false;
  std::chrono::steady_clock::time_point messageUntil_{};
  std::chrono::steady_clock::time_point lastTake_{};
  double interval_ = 1.0 / 60.0;
};

bool App::openWindow() {
  int w = 0, h = 0;
  windowSize(w, h);
  window_ = SDL_CreateWindow(kProgram, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) return false;
  keepWithinDesktop(window_);
  // Without graphics hardware SDL's own renderer, drawing straight into the window's image,
  // takes a small part of what a GL renderer on a software rasteriser would.
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr && !hardwareGraphics(window_)) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return false;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // 640 x 350 stretched to 4:3, letterboxed in whatever shape the window takes.
  SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                               kScreenHeight);
  if (texture_ == nullptr) return false;
  interval_ = refreshInterval();
  return true;
}

double App::refreshInterval() const {
  SDL_DisplayMode mode{};
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  if (SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 1.0 / 60.0;
  return 1.0 / mode.refresh_rate;
}

void App::toggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  repaint_ = true;
}

// Takes the screen as it is now into the queue, to be shown when the sound of this moment is
// heard: the sound path's delay from now, nothing without sound.
void App::take(std::chrono::steady_clock::time_point now) {
  const bool followUp = port_->takeFrame(*machine_, queue_.next());
  const double delay = audio_->isOpen() ? audio_->delay() : 0.0;
  queue_.push(now, now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay)));
  lastTake_ = now;
  // A palette flicker caught between two frames is in this one; the next shows it undone.
  wantFrame_ = followUp;
}

// Shows the oldest frame of the queue.
void App::present() {
  const auto taken = queue_.taken();
  const auto due = queue_.due();
  queue_.pop(frame_);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    pixels_.convert(frame_, calm_.shown(frame_), pixels, static_cast<size_t>(pitch));
    SDL_UnlockTexture(texture_);
  }
  draw();
  if (log_ != nullptr) log_->frame(taken, due, std::chrono::steady_clock::now());
  if (setup_.observer != nullptr) setup_.observer->framePresented(frame_);
}

// Draws the frame on show into the window, in whatever shape the window has now.
void App::draw() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  repaint_ = false;
}

void App::handle(const SDL_Event& event) {
  if (event.type == SDL_QUIT) {
    quit_ = true;
  } else if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        quit_ = true;
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        keepWithinDesktop(window_);
        repaint_ = true;
        break;
      case SDL_WINDOWEVENT_MOVED:
      case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        interval_ = refreshInterval();
        repaint_ = true;
        break;
      default:
        repaint_ = true;  // exposed, resized, restored: draw the picture again
        break;
    }
  } else if (event.type == SDL_KEYDOWN) {
    const SDL_Keysym& key = event.key.keysym;
    const bool alt = (key.mod & KMOD_ALT) != 0;
    if (key.sym == SDLK_F11 || (alt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER))) {
      if (event.key.repeat == 0) toggleFullscreen();
      return;
    }
    const std::optional<std::string> text = keyText(key);
    if (!text) return;
    if (showingMessage_) {
      quit_ = true;
      return;
    }
    port_->keyDown(*text);
  } else if (event.type == redrawEvent_) {
    wantFrame_ = true;
  } else if (event.type == doneEvent_) {
    ShowOutcome outcome;
    {
      std::lock_guard lock(outcomeMutex_);
      outcome = outcome_;
    }
    std::fputs(outcomeReport(kProgram, outcome).c_str(), stderr);
    if (outcome.kind == ShowOutcome::Kind::DataFileFailed) {
      exitCode_ = 1;
      showingMessage_ = true;
      messageUntil_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                             std::chrono::duration<double>(kMessageSeconds));
      wantFrame_ = true;
    } else if (outcome.kind == ShowOutcome::Kind::Failed) {
      exitCode_ = 1;
      quit_ = true;
    } else {
      quit_ = true;
    }
  }
}

void App::startShow() {
  show_ = std::thread([this] {
    // Its wake-ups set the tones' times: where the system lets it (a real-time kit, a nice
    // limit), it goes ahead of ordinary work, as SDL's audio thread does. Otherwise it stays
    // as it is.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    ShowOutcome outcome = runShow(*machine_, setup_.procedure);
    {
      std::lock_guard lock(outcomeMutex_);
      outcome_ = std::move(outcome);
    }
    WindowPort::pushEvent(doneEvent_);
    showEnding_.set_value();
  });
}

int App::run() {
  using Clock = std::chrono::steady_clock;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!openDisplay()) return 1;
  if (!openWindow()) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", kProgram, SDL_GetError());
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
    return 1;
  }
  redrawEvent_ = SDL_RegisterEvents(2);
  doneEvent_ = redrawEvent_ + 1;

  audio_ = std::make_unique<AudioOut>([this] { return port_->now(); }, log_.get());
  port_ = std::make_unique<WindowPort>(redrawEvent_, *audio_, log_.get());
  if (setup_.showStart) port_->fixStart(*setup_.showStart);
  machine_ = std::make_unique<Machine>(*port_);
  signals_.start(*port_);
  std::string reason;
  if (!openQuietly(*audio_, reason)) {
    std::fprintf(stderr, "%s: no sound, the show plays silently (%s)\n", kProgram, reason.c_str());
  } else if (log_ != nullptr) {
    log_->sound(audio_->rate(), audio_->bufferSamples(), audio_->lead(), audio_->delay());
  }

  // The black screen at once; it holds nothing of the show, whose first picture is not to
  // wait a frame for it.
  take(Clock::now());
  present();
  lastTake_ = {};
  startShow();

  while (!quit_) {
    // Sleep until an event, the next frame to take or to show, or the end of the message.
    // Frames are taken at most one a display refresh, and shown as many after.
    const auto now = Clock::now();
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_));
    std::optional<Clock::time_point> until;
    if (wantFrame_ && !queue_.full()) until = lastTake_ + interval;
    if (!queue_.empty() && (!until || queue_.due() < *until)) until = queue_.due();
    if (repaint_) until = now;
    if (showingMessage_ && (!until || messageUntil_ < *until)) until = messageUntil_;
    SDL_Event event;
    int got = 0;
    if (!until) {
      got = SDL_WaitEvent(&event);
    } else {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
      got = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<int64_t>(left, 0, 1000)));
    }
    if (got != 0) {
      handle(event);
      while (!quit_ && SDL_PollEvent(&event) != 0) handle(event);
    }
    if (quit_) break;
    const auto after = Clock::now();
    if (showingMessage_ && after >= messageUntil_) break;
    if (wantFrame_ && !queue_.full() && after - lastTake_ >= interval) take(after);
    if (!queue_.empty() && queue_.due() <= after) {
      present();
    } else if (repaint_) {
      draw();
    }
  }

  port_->requestStop();
  audio_->stop();
  // The show's thread ends at its next call of the port. One held in a call that nothing cuts
  // short (a file on a server that does not answer) is not waited for: the program ends now.
  if (show_.joinable() && showEnded_.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    std::fflush(nullptr);
    std::_Exit(exitCode_);
  }
  if (show_.joinable()) show_.join();
  signals_.stop();
  audio_->close();
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
  return exitCode_;
}

}  // namespace

int runWindow(const WindowSetup& setup) {
  App app(setup);
  return app.run();
}

}  // namespace vesmar
