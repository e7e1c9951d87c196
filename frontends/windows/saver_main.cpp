// SPDX-License-Identifier: GPL-2.0-or-later
// vesmar.scr: the show as a Windows screensaver. /s: full screen on every monitor, show after
// show, ending at once on a key, a click or a real move of the mouse; /p HWND: the same in the
// settings dialog's little preview window, as a child of it; /c (or nothing): the settings.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frontends/kit/programs.h"
#include "frontends/kit/show_loop.h"
#include "frontends/windows/live.h"
#include "frontends/windows/picture.h"
#include "frontends/windows/saver_args.h"
#include "frontends/windows/saver_resources.h"
#include "frontends/windows/saver_settings.h"
#include "services/data_file.h"

namespace vesmar {
namespace {

constexpr wchar_t kClassName[] = L"vesmar screensaver";
// A mouse that moves less than this from where it was first seen is the desk shaking.
constexpr int kMouseSlack = 4;
// How often the preview looks at its host window's size, milliseconds.
constexpr UINT kPreviewLook = 200;
constexpr UINT_PTR kPreviewTimer = 1;

constexpr const char* kHelp =
    "Usage: vesmar.scr /s | /p HWND | /c[:HWND]\n"
    "A self-running show of growing pixel traces as a screensaver.\n"
    "  /s        run it full screen on every monitor, until a key, a click or a mouse move\n"
    "  /p HWND   draw it in the window HWND (the settings dialog's preview)\n"
    "  /c        the settings: Calm (no flashes) and Sound; also with no argument\n"
    "Install: right-click vesmar.scr and pick Install, or copy it (with vesmar.bin) to\n"
    "C:\\Windows\\System32.\n";

class Saver {
 public:
  Saver(HINSTANCE instance, SaverSettings settings) : instance_(instance), settings_(settings) {}
  // Full screen on every monitor.
  int runFullScreen();
  // As a child of `host`.
  int runPreview(HWND host);

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);
  void registerClass();
  int play(bool withSound);
  void end();
  void followHost();

  HINSTANCE instance_;
  SaverSettings settings_;
  bool preview_ = false;
  bool overlaid_ = false;  // the preview laid over the host rather than inside it
  HWND host_ = nullptr;
  std::vector<HWND> windows_;
  bool ending_ = false;
  bool mouseSeen_ = false;
  POINT mouse_{};
  std::unique_ptr<WaveOut> sound_;
  std::unique_ptr<WinPort> port_;
  std::unique_ptr<ShowLoop> loop_;
  std::unique_ptr<FramePump> pump_;
  ShowThread show_;
  Picture picture_;
};

void Saver::registerClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Saver::windowProc;
  wc.hInstance = instance_;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
}

BOOL CALLBACK addMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
  reinterpret_cast<std::vector<RECT>*>(list)->push_back(*rect);
  return TRUE;
}

int Saver::runFullScreen() {
  registerClass();
  // One window on each monitor, each with the whole picture letterboxed in it: a 4:3 picture
  // spread across monitors of other shapes would be cut by their edges and stretched.
  std::vector<RECT> monitors;
  EnumDisplayMonitors(nullptr, nullptr, &addMonitor, reinterpret_cast<LPARAM>(&monitors));
  if (monitors.empty()) {
    monitors.push_back({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  }
  for (const RECT& r : monitors) {
    HWND window = CreateWindowExW(WS_EX_TOPMOST, kClassName, L"vesmar", WS_POPUP | WS_VISIBLE, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance_, this);
    if (window != nullptr) windows_.push_back(window);
  }
  if (windows_.empty()) return 1;
  // The keyboard comes to the saver.
  SetForegroundWindow(windows_.front());
  SetFocus(windows_.front());
  ShowCursor(FALSE);
  const int status = play(settings_.sound);
  ShowCursor(TRUE);
  return status;
}

// Wine (8 and before) shows nothing that a process draws in a child window of another
// process's window: there the preview is a window of its own laid over the host's, owned by it.
bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Where the preview belongs: the host's client area, in the host's terms or (laid over it) the
// screen's.
RECT previewRect(HWND host, bool overlaid) {
  RECT r{};
  GetClientRect(host, &r);
  if (overlaid) MapWindowPoints(host, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int Saver::runPreview(HWND host) {
  if (!IsWindow(host)) return 1;
  preview_ = true;
  host_ = host;
  overlaid_ = underWine();
  registerClass();
  const RECT r = previewRect(host, overlaid_);
  HWND window = overlaid_ ? CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kClassName, L"vesmar preview",
                                            WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                            host, nullptr, instance_, this)
                          : CreateWindowExW(0, kClassName, L"vesmar preview", WS_CHILD | WS_VISIBLE, 0, 0, r.right,
                                            r.bottom, host, nullptr, instance_, this);
  if (window == nullptr) return 1;
  windows_.push_back(window);
  SetTimer(window, kPreviewTimer, kPreviewLook, nullptr);
  // The preview is always silent.
  return play(false);
}

int Saver::play(bool withSound) {
  if (withSound) {
    sound_ = std::make_unique<WaveOut>([this] { return port_->now(); });
    std::string reason;
    if (!sound_->open(reason)) sound_.reset();
  }
  port_ = std::make_unique<WinPort>(windows_.front(), sound_.get());
  loop_ = std::make_unique<ShowLoop>(*port_);
  pump_ = std::make_unique<FramePump>(
      [this](Frame& f) { return port_->takeFrame([this](Frame& g) { return loop_->takeFrame(g); }, f); },
      [this] { return sound_ ? sound_->delay() : 0.0; },
      [this](const Frame& f) {
        picture_.set(f, settings_.calm);
        for (HWND window : windows_) picture_.paintWindow(window);
      });
  pump_->setInterval(refreshInterval(windows_.front()));
  show_.start(windows_.front(), [this] { return loop_->run(); });
  runMessageLoop(*pump_);
  port_->requestStop();
  if (sound_) sound_->stop();
  show_.join();
  if (sound_) sound_->close();
  return 0;
}

// At once: the windows go, the show stops at its next call.
void Saver::end() {
  if (ending_) return;
  ending_ = true;
  if (port_) port_->requestStop();
  if (sound_) sound_->stop();
  const std::vector<HWND> windows = windows_;
  windows_.clear();
  for (HWND window : windows) DestroyWindow(window);
  PostQuitMessage(0);
}

// The preview keeps to the host's client area, and ends with it.
void Saver::followHost() {
  if (!IsWindow(host_)) {
    end();
    return;
  }
  const RECT want = previewRect(host_, overlaid_);
  RECT own{};
  GetWindowRect(windows_.front(), &own);
  if (!overlaid_) MapWindowPoints(nullptr, host_, reinterpret_cast<POINT*>(&own), 2);
  if (!EqualRect(&want, &own)) {
    MoveWindow(windows_.front(), want.left, want.top, want.right - want.left, want.bottom - want.top, TRUE);
  }
  if (overlaid_) ShowWindow(windows_.front(), IsWindowVisible(host_) && !IsIconic(host_) ? SW_SHOWNOACTIVATE : SW_HIDE);
}

LRESULT CALLBACK Saver::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  }
  auto* saver = reinterpret_cast<Saver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (saver == nullptr) return DefWindowProcW(window, message, w, l);
  return saver->handle(window, message, w, l);
}

LRESULT Saver::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
  const bool fullScreen = !preview_;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client{};
      GetClientRect(window, &client);
      picture_.paint(dc, client);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_TIMER:
      if (w == kPreviewTimer) followHost();
      return 0;
    case WM_SETCURSOR:
      if (fullScreen) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      if (fullScreen) {
        end();
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (fullScreen) {
        POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        ClientToScreen(window, &at);
        if (!mouseSeen_) {
          mouseSeen_ = true;
          mouse_ = at;
        } else if (std::abs(at.x - mouse_.x) > kMouseSlack || std::abs(at.y - mouse_.y) > kMouseSlack) {
          end();
        }
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // No other screensaver over this one.
      if ((w & 0xFFF0) == SC_SCREENSAVE || (w & 0xFFF0) == SC_MONITORPOWER) return 0;
      break;
    case kScreenChangedMessage:
      if (pump_) pump_->screenChanged();
      return 0;
    case kShowDoneMessage:
      end();
      return 0;
    case WM_CLOSE:
      end();
      return 0;
    case WM_DESTROY:
      // The host closing its preview takes this window with it.
      if (!ending_) end();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

INT_PTR CALLBACK settingsProc(HWND dialog, UINT message, WPARAM w, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      const SaverSettings s = loadSaverSettings();
      CheckDlgButton(dialog, VESMAR_CALM, s.calm ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, VESMAR_SOUND, s.sound ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        SaverSettings s;
        s.calm = IsDlgButtonChecked(dialog, VESMAR_CALM) == BST_CHECKED;
        s.sound = IsDlgButtonChecked(dialog, VESMAR_SOUND) == BST_CHECKED;
        if (!saveSaverSettings(s)) {
          MessageBoxW(dialog, L"The settings could not be saved.", L"vesmar", MB_OK | MB_ICONERROR);
        }
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace
}  // namespace vesmar

int main(int argc, char** argv) {
  using namespace vesmar;
  const SaverArgs args = parseSaverArgs(std::vector<std::string>(argv + 1, argv + argc));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  switch (args.mode) {
    case SaverArgs::Mode::Help:
      tell(std::string(kHelp) + kDataFileSearchSummary, false);
      return 0;
    case SaverArgs::Mode::Version:
      tell(versionLine("vesmar.scr") + "\n", false);
      return 0;
    case SaverArgs::Mode::Bad:
      tell("vesmar.scr: " + args.problem + "\n" + kHelp, true);
      return 2;
    case SaverArgs::Mode::Settings: {
      const HWND owner = args.window != 0 && IsWindow(reinterpret_cast<HWND>(args.window))
                             ? reinterpret_cast<HWND>(args.window)
                             : nullptr;
      DialogBoxParamW(instance, MAKEINTRESOURCEW(VESMAR_SETTINGS_DIALOG), owner, &settingsProc, 0);
      return 0;
    }
    case SaverArgs::Mode::Run:
    case SaverArgs::Mode::Preview:
      break;
  }
  timeBeginPeriod(1);
  Saver saver(instance, loadSaverSettings());
  const int status =
      args.mode == SaverArgs::Mode::Run ? saver.runFullScreen() : saver.runPreview(reinterpret_cast<HWND>(args.window));
  timeEndPeriod(1);
  return status;
}
