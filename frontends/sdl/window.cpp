// SPDX-License-Identifier: GPL-2.0-or-later
// The window front-end: the show runs on its own thread on a Machine over this port; the main
// thread owns SDL — events, the picture and the audio device.
#include "frontends/sdl/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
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
#include "frontends/sdl/frame_pacer.h"
#include "frontends/sdl/frame_queue.h"
#include "frontends/sdl/frame_taker.h"
#include "frontends/sdl/graphics.h"
#include "frontends/sdl/keys.h"
#ifdef VESMAR_PIPEWIRE
#include "frontends/sdl/pipewire_out.h"
#endif
#ifdef VESMAR_PULSE
#include "frontends/sdl/pulse_out.h"
#endif
#include "frontends/sdl/sound_out.h"
#include "frontends/sdl/timing_log.h"
#include "services/machine.h"
#include "services/speaker.h"

namespace vesmar {
namespace {

constexpr const char* kProgram = kWindowProgram;
constexpr int kLogicalWidth = 640;  // the screen shown at 4:3
constexpr int kLogicalHeight = 480;
constexpr double kMessageSeconds = 3.0;

// The port: the real clock and keyboard of RealTimePort, the screen shared with the main thread
// under a lock, and the speaker on the sound output.
//
// Once the show is past its title (it has polled the keyboard and gone on to something else:
// the title throws its keys away by polling until none is left), every key ends it when the
// step in progress is done. The rest of the show is then for its rules only: from the key on,
// the port runs it on a clock of its own that every wait moves on, unseen and unheard, and the
// main thread closes the window and the sound at once.
class WindowPort final : public RealTimePort {
 public:
  WindowPort(Uint32 redrawEvent, TimingLog* log) : redrawEvent_(redrawEvent), log_(log) {}

  void setSound(SoundOut* sound) { sound_ = sound; }
  // The show's screen, whose changes become the window's frames.
  void watch(Screen& screen) { watched_ = &screen; }
  // The show asked for by its number, or the one the clock gives.
  void fixStart(double seconds) { start_ = seconds; }

  // The real clock, for the other threads: never the finishing clock.
  double realNow() { return RealTimePort::now(); }

  double now() override {
    noteCall();
    return finishing() ? virtualNow_ : RealTimePort::now();
  }
  double secondsSinceMidnight() override {
    noteCall();
    const double real = start_ ? *start_ : RealTimePort::secondsSinceMidnight();
    const double seconds = finishing() ? real + (virtualNow_ - RealTimePort::now()) : real;
    if (log_ != nullptr && !startLogged_) {
      startLogged_ = true;
      log_->start(seconds, TimingLog::seconds(origin()) + RealTimePort::now());
    }
    return seconds;
  }
  bool waitUntil(double until, bool wakeOnKeyDown) override {
    noteCall();
    // Every real wait wakes on a key, which may be the one that starts the finishing; one that
    // was not to wake on keys goes on waiting for the rest of its time.
    while (!finishing() || std::isinf(until)) {
      if (RealTimePort::waitUntil(until, !std::isinf(until) || wakeOnKeyDown)) {
        if (wakeOnKeyDown) return true;
        continue;
      }
      return false;
    }
    if (stopRequested()) throw ShowStopped{};
    virtualNow_ = std::max(virtualNow_, until);
    return false;
  }
  bool takeKey(std::string& key) override {
    polled_ = true;
    return RealTimePort::takeKey(key);
  }
  void idle() override {
    noteCall();
    if (!finishing()) RealTimePort::idle();
  }

  void lockScreen() override {
    noteCall();
    screen_.lock();
  }
  // The change is noted before the lock goes: a frame taken from here on holds it.
  void unlockScreen() override {
    if (watched_ != nullptr) tell_ = frames_.changed(*watched_, [this] { return RealTimePort::now(); }) || tell_;
    screen_.unlock();
  }

  void screenChanged() override {
    if (stopRequested()) throw ShowStopped{};
    if (finishing()) return;
    // Only the first change since a frame was taken wakes the main thread.
    if (tell_) {
      tell_ = false;
      pushEvent(redrawEvent_);
    }
  }

  void playTone(const ToneEvent& tone) override {
    noteCall();
    if (stopRequested()) throw ShowStopped{};
    if (finishing()) return;
    if (sound_ != nullptr) sound_->play(tone);
    if (tone.frequency < Speaker::kSilentFrom && std::isinf(firstSound_.load(std::memory_order_relaxed))) {
      firstSound_.store(tone.start);
    }
    if (log_ != nullptr)
      log_->tone(TimingLog::seconds(origin()) + tone.start, tone.frequency, tone.duration, TimingLog::Clock::now());
  }
  void stopSound() override {
    noteCall();
    if (!finishing() && sound_ != nullptr) sound_->stop();
  }
  double toneChainGrace() const override { return SoundOut::kToneChainGrace; }

  // Main thread: copies what the next frame shows, with its moment (port time) and whether it
  // is held a refresh. Drawing on the screen goes on meanwhile: the copy is all that waits for
  // the lock.
  FrameTaker::Taken takeFrame(Frame& frame) {
    std::lock_guard lock(screen_);
    return frames_.take(*watched_, frame);
  }

  // Port time of the first tone that is heard (infinity until there is one).
  double firstSound() const { return firstSound_.load(); }

  static void pushEvent(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
  }

  // Main thread: a key went down; true when it ends the show, and the finishing has begun.
  bool keyEnds() {
    if (!pastTitle_.load()) return false;
    finishRequested_.store(true);
    return true;
  }

 private:
  // Show's thread: a call that is not a poll after the keyboard was polled ends the title.
  void noteCall() {
    if (polled_ && !pastTitle_.load(std::memory_order_relaxed)) pastTitle_.store(true);
  }
  // Show's thread: whether the show finishes unseen; its clock starts where the real one is.
  bool finishing() {
    if (!finishing_ && finishRequested_.load()) {
      finishing_ = true;
      virtualNow_ = RealTimePort::now();
    }
    return finishing_;
  }

  const Uint32 redrawEvent_;
  SoundOut* sound_ = nullptr;
  TimingLog* const log_;
  std::mutex screen_;
  Screen* watched_ = nullptr;
  FrameTaker frames_;  // under screen_
  std::atomic<double> firstSound_{std::numeric_limits<double>::infinity()};
  std::atomic<bool> pastTitle_{false};
  std::atomic<bool> finishRequested_{false};
  // The show's thread only.
  bool polled_ = false;
  bool tell_ = false;  // the main thread is to be told of a change
  bool finishing_ = false;
  double virtualNow_ = 0.0;
  bool startLogged_ = false;
  std::optional<double> start_;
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

// Runs `open` with the sound libraries' own complaints about missing cards kept off the
// terminal: the one line the program prints says it all.
template <typename Open>
bool quietly(Open open) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && sink >= 0) dup2(sink, STDERR_FILENO);
  const bool opened = open();
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (sink >= 0) close(sink);
  return opened;
}

// The sound output: a PulseAudio server's own stream (PulseAudio, or PipeWire's service), else
// a PipeWire stream of its own, unless SDL is asked for another driver, then SDL's device.
// Without any, the reason names the one this session's sound is configured for: PulseAudio's or
// PipeWire's when it is, not the last driver SDL tried.
std::unique_ptr<SoundOut> openSound(std::function<double()> now, TimingLog* log, std::string& reason) {
  const char* asked = SDL_getenv("SDL_AUDIODRIVER");
  const std::string_view driver = asked != nullptr ? asked : "";
  std::string pulseReason;
#ifdef VESMAR_PULSE
  if (driver.empty() || driver == "pulseaudio" || driver == "pulse") {
    auto pulse = std::make_unique<PulseOut>(now, log);
    if (quietly([&] { return pulse->open(pulseReason); })) return pulse;
    if (!driver.empty() || PulseOut::configured()) {
      reason = pulseReason;
      return nullptr;
    }
  }
#endif
#ifdef VESMAR_PIPEWIRE
  if ((driver.empty() && PipeWireOut::configured()) || driver == "pipewire") {
    auto pipewire = std::make_unique<PipeWireOut>(now, log);
    if (quietly([&] { return pipewire->open(reason); })) return pipewire;
    return nullptr;
  }
#endif
  auto sdl = std::make_unique<AudioOut>(std::move(now), log);
  if (quietly([&] { return sdl->open(reason); })) return sdl;
  return nullptr;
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
  letPassingWindowsPass();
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
  using Clock = std::chrono::steady_clock;

  // The steps of run(), in order.
  bool openWindow();
  void openSoundOutput();
  void showBlackScreen();
  void startShow();
  void waitForWork();
  void takeFrameIfDue();
  void presentIfDue();
  void shutDown();

  // What handle() does with each kind of event.
  void handle(const SDL_Event& event);
  void onWindowEvent(const SDL_WindowEvent& event);
  void onKey(const SDL_KeyboardEvent& event);
  void onFinishing();
  void onShowDone();

  bool createWindow();
  void closeWindow();
  void take(Clock::time_point now);
  FramePacer::Decision pace(Clock::time_point now);
  double dueAt(double moment, double delay) const;
  void present();
  void upload();
  void draw();
  double refreshInterval() const;
  void toggleFullscreen();
  double seconds(Clock::time_point t) const { return std::chrono::duration<double>(t - port_->origin()).count(); }
  Clock::time_point at(double seconds) const {
    return port_->origin() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  const WindowSetup& setup_;
  SignalWatch signals_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 redrawEvent_ = 0;
  Uint32 doneEvent_ = 0;

  std::unique_ptr<TimingLog> log_ = TimingLog::fromEnvironment();
  std::unique_ptr<SoundOut> sound_;
  std::unique_ptr<WindowPort> port_;
  std::unique_ptr<Machine> machine_;
  std::thread show_;
  std::mutex outcomeMutex_;
  ShowOutcome outcome_;

  // Frames wait here until their moment's sound is heard; frame_ is the one on show.
  FrameQueue queue_;
  FramePacer pacer_{1.0 / 60.0};
  Frame frame_;
  CalmPalette calm_;
  const PixelTable pixels_{PixelFormat::Argb8888};  // the texture's format
  bool wantFrame_ = true;                           // the screen changed since the last frame was taken
  bool repaint_ = false;                            // the window needs the frame on show drawn again
  bool finishing_ = false;                          // the show finishes its step unseen and unheard
  bool quit_ = false;
  int exitCode_ = 0;
  bool showingMessage_ = false;
  Clock::time_point messageUntil_{};
  Clock::time_point lastTake_{};
  double interval_ = 1.0 / 60.0;
};

bool App::openWindow() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!openDisplay()) return false;
  if (!createWindow()) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", kProgram, SDL_GetError());
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
    return false;
  }
  redrawEvent_ = SDL_RegisterEvents(2);
  doneEvent_ = redrawEvent_ + 1;
  port_ = std::make_unique<WindowPort>(redrawEvent_, log_.get());
  if (setup_.showStart) port_->fixStart(*setup_.showStart);
  machine_ = std::make_unique<Machine>(*port_);
  port_->watch(machine_->screen());
  signals_.start(*port_);
  return true;
}

bool App::createWindow() {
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
  texture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  if (texture_ == nullptr) return false;
  interval_ = refreshInterval();
  pacer_.setInterval(interval_);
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

void App::openSoundOutput() {
  std::string reason;
  sound_ = openSound([port = port_.get()] { return port->realNow(); }, log_.get(), reason);
  if (!sound_) {
    std::fprintf(stderr, "%s: no sound, the show plays silently (%s)\n", kProgram, reason.c_str());
    return;
  }
  port_->setSound(sound_.get());
  if (log_ != nullptr) {
    log_->sound(sound_->rate(), sound_->bufferSamples(), sound_->lead(), sound_->delay(), sound_->name());
  }
}

// The frame in hand into the texture, through the palette it is shown through.
void App::upload() {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    pixels_.convert(frame_, calm_.shown(frame_), pixels, static_cast<size_t>(pitch));
    SDL_UnlockTexture(texture_);
  }
}

// The black screen at once; it holds nothing of the show, whose first picture is not to wait
// a frame for it.
void App::showBlackScreen() {
  port_->takeFrame(frame_);
  upload();
  draw();
  if (setup_.observer != nullptr) setup_.observer->framePresented(frame_);
  wantFrame_ = false;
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
  });
}

// Sleeps until an event, the next frame to take or to show, or the end of the message, and
// handles the events that came. Frames are taken at most one a display refresh.
void App::waitForWork() {
  const auto now = Clock::now();
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_));
  std::optional<Clock::time_point> until;
  if (wantFrame_ && !queue_.full()) until = lastTake_ + interval;
  if (const double wake = pace(now).wake; std::isfinite(wake) && (!until || at(wake) < *until)) until = at(wake);
  if (!queue_.empty() && pace(now).present) until = now;
  if (repaint_) until = now;
  if (showingMessage_ && (!until || messageUntil_ < *until)) until = messageUntil_;
  SDL_Event event;
  int got = 0;
  if (!until) {
    got = SDL_WaitEvent(&event);
  } else {
    // Rounded up: a wait of less than a millisecond rounded down would be no wait at all, and
    // the loop would spin until the moment came.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
    got = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<int64_t>(left, 0, 1000)));
  }
  if (got == 0) return;
  handle(event);
  while (!quit_ && SDL_PollEvent(&event) != 0) handle(event);
}

// Takes the screen as it is now into the queue, to be shown when the sound of its moment is
// heard. A frame after a latched flash shows it undone at the flash's moment: the pacer keeps
// the flash on screen a refresh first.
void App::takeFrameIfDue() {
  const auto now = Clock::now();
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_));
  if (finishing_ || !wantFrame_ || queue_.full() || now - lastTake_ < interval) return;
  take(now);
}

void App::take(Clock::time_point now) {
  const FrameTaker::Taken taken = port_->takeFrame(queue_.next());
  queue_.push(at(taken.moment), taken.hold);
  lastTake_ = now;
  wantFrame_ = taken.followUp;
}

// When the frame of a moment is to be shown: when its sound is heard, by the sound's delay as
// it is now. Before the show's first sound nothing is heard to keep pace with, and its first
// pictures are shown at once.
double App::dueAt(double moment, double delay) const { return moment < port_->firstSound() ? moment : moment + delay; }

// The pacer's decision on the frames waiting.
FramePacer::Decision App::pace(Clock::time_point now) {
  const double delay = sound_ ? sound_->delay() : 0.0;
  std::array<FramePacer::Waiting, FrameQueue::kCapacity> waiting{};
  for (size_t i = 0; i < queue_.size(); ++i) {
    waiting[i] = {dueAt(seconds(queue_.moment(i)), delay), queue_.flash(i)};
  }
  return pacer_.decide(waiting.data(), queue_.size(), seconds(now));
}

void App::presentIfDue() {
  if (finishing_) return;
  const auto now = Clock::now();
  const FramePacer::Decision d = queue_.empty() ? FramePacer::Decision{} : pace(now);
  for (size_t i = 0; i < d.drop; ++i) queue_.drop();
  if (d.present) {
    present();
  } else if (repaint_) {
    draw();
  }
}

// Shows the oldest frame of the queue.
void App::present() {
  const auto moment = queue_.moment();
  const bool flash = queue_.flash();
  queue_.pop(frame_);
  upload();
  draw();
  const auto shown = Clock::now();
  pacer_.presented(seconds(shown), flash);
  if (log_ != nullptr) {
    const double delay = sound_ ? sound_->delay() : 0.0;
    log_->frame(moment, at(dueAt(seconds(moment), delay)), shown, flash, frame_.palette[0]);
  }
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
    onWindowEvent(event.window);
  } else if (event.type == SDL_KEYDOWN) {
    onKey(event.key);
  } else if (event.type == redrawEvent_) {
    wantFrame_ = true;
  } else if (event.type == doneEvent_) {
    onShowDone();
  }
}

void App::onWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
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
      pacer_.setInterval(interval_);
      repaint_ = true;
      break;
    default:
      repaint_ = true;  // exposed, resized, restored: draw the picture again
      break;
  }
}

void App::onKey(const SDL_KeyboardEvent& event) {
  const SDL_Keysym& key = event.keysym;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  if (key.sym == SDLK_F11 || (alt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER))) {
    if (event.repeat == 0) toggleFullscreen();
    return;
  }
  const std::optional<std::string> text = keyText(key);
  if (!text) return;
  if (showingMessage_) {
    quit_ = true;
    return;
  }
  // The finishing first, so that the show's wait the key wakes finds it begun.
  if (port_->keyEnds()) {
    if (log_ != nullptr) log_->key(Clock::now());
    onFinishing();
  }
  port_->keyDown(*text);
}

// A key ends the show once its step is done: what the viewer sees and hears ends now.
void App::onFinishing() {
  finishing_ = true;
  if (sound_) sound_->close();
  queue_.clear();
  SDL_HideWindow(window_);
}

void App::onShowDone() {
  ShowOutcome outcome;
  {
    std::lock_guard lock(outcomeMutex_);
    outcome = outcome_;
  }
  std::fputs(outcomeReport(kProgram, outcome).c_str(), stderr);
  if (outcome.kind == ShowOutcome::Kind::DataFileFailed) {
    exitCode_ = 1;
    showingMessage_ = true;
    messageUntil_ =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kMessageSeconds));
    wantFrame_ = true;
  } else if (outcome.kind == ShowOutcome::Kind::Failed) {
    exitCode_ = 1;
    quit_ = true;
  } else {
    quit_ = true;
  }
}

void App::shutDown() {
  port_->requestStop();
  if (sound_) sound_->stop();
  if (show_.joinable()) show_.join();
  signals_.stop();
  if (sound_) sound_->close();
  if (log_ != nullptr) log_->close();
  closeWindow();
}

void App::closeWindow() {
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

int App::run() {
  if (!openWindow()) return 1;
  openSoundOutput();
  showBlackScreen();
  startShow();
  while (!quit_) {
    waitForWork();
    if (quit_ || (showingMessage_ && Clock::now() >= messageUntil_)) break;
    takeFrameIfDue();
    presentIfDue();
  }
  shutDown();
  return exitCode_;
}

}  // namespace

int runWindow(const WindowSetup& setup) {
  App app(setup);
  return app.run();
}

}  // namespace vesmar
