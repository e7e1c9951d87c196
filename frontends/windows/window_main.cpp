// SPDX-License-Identifier: GPL-2.0-or-later
// vesmar.exe: the show in a window, as on Linux: 4:3 letterboxed in a window of any size,
// Alt+Enter or F11 for full screen, the keys as the show reads them, sound with the picture,
// closing at once.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "frontends/kit/programs.h"
#include "frontends/windows/keys.h"
#include "frontends/windows/live.h"
#include "frontends/windows/picture.h"
#include "services/data_file.h"
#include "services/machine.h"

namespace vesmar {
namespace {

constexpr wchar_t kClassName[] = L"vesmar";

constexpr std::string_view kHelp =
    "Usage: vesmar [--calm]\n"
    "       vesmar --help | --version\n"
    "A self-running show of growing pixel traces and speaker tones in a window.\n"
    "Any key ends the show once the field grows; Alt+Enter or F11 switches to full\n"
    "screen and back. It flashes the whole screen in random colours; see --calm.\n"
    "\n"
    "  --calm          no flashes: the background stays black and the dots keep their\n"
    "                  colours (the show itself, its pace and sound are unchanged)\n";

class App {
 public:
  explicit App(bool calm) : calm_(calm) {}
  int run(HINSTANCE instance);

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  void toggleFullScreen();
  bool switchKeyRepeats(LPARAM l);
  void key(std::string text);
  void showDone();

  const bool calm_;
  HWND window_ = nullptr;
  std::unique_ptr<WaveOut> sound_;
  std::unique_ptr<WinPort> port_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<FramePump> pump_;
  ShowThread show_;
  Picture picture_;
  int exitCode_ = 0;
  bool fullScreen_ = false;
  WINDOWPLACEMENT placement_{};
  LONG_PTR style_ = 0;
  std::chrono::steady_clock::time_point lastSwitchKey_{};
};

// The largest 4:3 window within about 80% of the desktop's work area.
void windowSize(DWORD style, int& w, int& h) {
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const double width = std::min((work.right - work.left) * 0.8, (work.bottom - work.top) * 0.8 * 4.0 / 3.0);
  const int cw = std::max(320, static_cast<int>(width) / 4 * 4);
  RECT r{0, 0, cw, cw / 4 * 3};
  AdjustWindowRect(&r, style, FALSE);
  w = r.right - r.left;
  h = r.bottom - r.top;
}

int App::run(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &App::windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  const DWORD style = WS_OVERLAPPEDWINDOW;
  int w = 0, h = 0;
  windowSize(style, w, h);
  window_ = CreateWindowExW(0, kClassName, L"vesmar", style, CW_USEDEFAULT, CW_USEDEFAULT, w, h, nullptr, nullptr,
                            instance, this);
  if (window_ == nullptr) {
    tell("vesmar: cannot open a window\n", true);
    return 1;
  }
  sound_ = std::make_unique<WaveOut>([this] { return port_->now(); });
  port_ = std::make_unique<WinPort>(window_, sound_.get());
  machine_ = std::make_unique<Machine>(*port_);
  std::string reason;
  if (!sound_->open(reason)) {
    std::fprintf(stderr, "vesmar: no sound, the show plays silently (%s)\n", reason.c_str());
    sound_.reset();
    port_ = std::make_unique<WinPort>(window_, nullptr);
    machine_ = std::make_unique<Machine>(*port_);
  }
  pump_ = std::make_unique<FramePump>(
      [this](Frame& f) { return port_->takeFrame([this](Frame& g) { return machine_->screen().takeFrame(g); }, f); },
      [this] { return sound_ ? sound_->delay() : 0.0; },
      [this](const Frame& f) {
        picture_.set(f, calm_);
        if (window_ != nullptr) picture_.paintWindow(window_);
      });
  pump_->setInterval(refreshInterval(window_));
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  show_.start(window_, [this] { return runShow(*machine_); });
  runMessageLoop(*pump_);
  port_->requestStop();
  if (sound_) sound_->stop();
  show_.join();
  if (sound_) sound_->close();
  if (window_ != nullptr) DestroyWindow(window_);
  return exitCode_;
}

LRESULT CALLBACK App::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* app = static_cast<App*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
    app->window_ = window;
  }
  auto* app = reinterpret_cast<App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (app == nullptr) return DefWindowProcW(window, message, w, l);
  return app->handle(message, w, l);
}

void App::key(std::string text) {
  if (port_) port_->keyDown(std::move(text));
}

LRESULT App::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      RECT client{};
      GetClientRect(window_, &client);
      picture_.paint(dc, client);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_DISPLAYCHANGE:
    case WM_MOVE:
      if (pump_) pump_->setInterval(refreshInterval(window_));
      return 0;
    case WM_KEYDOWN:
      if (w == VK_F11) {
        if (!switchKeyRepeats(l)) toggleFullScreen();
        return 0;
      }
      if (std::optional<std::string> text = keyWithoutCharacter(static_cast<unsigned>(w))) key(std::move(*text));
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+Enter; F10 comes this way too. Alt+F4 and the rest go on to the system.
      if (w == VK_RETURN && (l & (1 << 29)) != 0) {
        if (!switchKeyRepeats(l)) toggleFullScreen();
        return 0;
      }
      if (w == VK_F10) {
        key(*keyWithoutCharacter(VK_F10));
        return 0;
      }
      break;
    case WM_SYSCHAR:
      if (w == VK_RETURN) return 0;  // no beep for Alt+Enter
      break;
    case WM_CHAR:
      if (std::optional<std::string> text = characterKey(static_cast<unsigned>(w))) key(std::move(*text));
      return 0;
    case kScreenChangedMessage:
      if (pump_) pump_->screenChanged();
      return 0;
    case kShowDoneMessage:
      showDone();
      return 0;
    case WM_CLOSE:
      // At once: the show is stopped at its next call, the window goes.
      if (port_) port_->requestStop();
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      window_ = nullptr;
      PostQuitMessage(exitCode_);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void App::showDone() {
  const ShowOutcome outcome = show_.outcome();
  if (outcome.kind == ShowOutcome::Kind::DataFileFailed || outcome.kind == ShowOutcome::Kind::Failed) {
    exitCode_ = 1;
    // The show's message is on the screen; the report says what is wrong and where it looked.
    if (pump_) pump_->step(FramePump::Clock::now() + std::chrono::seconds(1));
    tell(outcomeReport(kWindowProgram, outcome), true);
  }
  PostQuitMessage(exitCode_);
}

// Whether a key down of F11 or Alt+Enter is the key held down repeating. The message says the
// key was down already; a key whose release went astray (Wine loses one now and then as the
// window changes between framed and full screen) would say so for ever, so a press that comes
// longer after the last than a repeat would is a new one.
bool App::switchKeyRepeats(LPARAM l) {
  const auto now = std::chrono::steady_clock::now();
  const bool repeat = (l & (1 << 30)) != 0 && now - lastSwitchKey_ < std::chrono::milliseconds(1100);
  lastSwitchKey_ = now;
  return repeat;
}

void App::toggleFullScreen() {
  if (!fullScreen_) {
    placement_.length = sizeof placement_;
    GetWindowPlacement(window_, &placement_);
    style_ = GetWindowLongPtrW(window_, GWL_STYLE);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    SetWindowLongPtrW(window_, GWL_STYLE, (style_ & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
    const RECT& r = monitor.rcMonitor;
    SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    SetWindowLongPtrW(window_, GWL_STYLE, style_);
    SetWindowPlacement(window_, &placement_);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  fullScreen_ = !fullScreen_;
  InvalidateRect(window_, nullptr, FALSE);
}

}  // namespace
}  // namespace vesmar

int main(int argc, char** argv) {
  using namespace vesmar;
  bool calm = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      tell(std::string(kHelp) + kDataFileSearchSummary, false);
      return 0;
    }
    if (arg == "--version") {
      tell(versionLine(kWindowProgram) + "\n", false);
      return 0;
    }
    if (arg == "--calm") {
      calm = true;
    } else {
      tell("vesmar: not understood: " + std::string(arg) + "\nusage: vesmar [--calm] | --help | --version\n", true);
      return 2;
    }
  }
  // Sleeps and timers to the millisecond, as the show's pace needs.
  timeBeginPeriod(1);
  App app(calm);
  const int status = app.run(GetModuleHandleW(nullptr));
  timeEndPeriod(1);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
