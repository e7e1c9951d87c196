// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the screensaver settings dialog's preview, for the tests: a window whose client
// area is the preview, in which `vesmar.scr /p HWND` is started. Usage:
//   preview_host SAVER.scr WIDTH HEIGHT
// It prints "host HWND" once the saver runs, and when the saver ends "saver ended STATUS" and the
// milliseconds from the window's close to the saver's end ("after MS"; -1 before any close).
// Resizing and closing are done from outside, as a user would.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

ULONGLONG closedAt = 0;

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      closedAt = GetTickCount64();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: preview_host SAVER.scr WIDTH HEIGHT\n");
    return 2;
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &hostProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"preview host";
  RegisterClassExW(&wc);
  // The preview's parent keeps its children's area out of its own drawing, as a dialog's does.
  RECT r{0, 0, std::atoi(argv[2]), std::atoi(argv[3])};
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  AdjustWindowRect(&r, style, FALSE);
  HWND host = CreateWindowExW(0, L"preview host", L"preview host", style, 50, 50, r.right - r.left, r.bottom - r.top,
                              nullptr, nullptr, instance, nullptr);
  ShowWindow(host, SW_SHOWNORMAL);
  UpdateWindow(host);

  std::string command = std::string("\"") + argv[1] + "\" /p " + std::to_string(reinterpret_cast<uintptr_t>(host));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION saver{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &saver)) {
    std::printf("cannot start %s\n", command.c_str());
    return 1;
  }
  std::printf("host %llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(host)));
  std::fflush(stdout);

  // The host's own messages, and the saver's end.
  bool hostOpen = true;
  for (;;) {
    const DWORD got = MsgWaitForMultipleObjects(1, &saver.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    if (got == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) hostOpen = false;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!hostOpen) {
      // The window is gone: the saver has 10 s to see it.
      if (WaitForSingleObject(saver.hProcess, 10000) != WAIT_OBJECT_0) {
        std::printf("saver still running 10 s after the host closed\n");
        TerminateProcess(saver.hProcess, 99);
        return 1;
      }
      break;
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(saver.hProcess, &status);
  const long long after = closedAt == 0 ? -1 : static_cast<long long>(GetTickCount64() - closedAt);
  std::printf("saver ended %lu after %lld\n", static_cast<unsigned long>(status), after);
  return 0;
}
