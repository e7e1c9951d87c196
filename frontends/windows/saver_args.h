// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A screensaver's command line as Windows passes it: /s runs it full screen, /p HWND draws a
// preview in the window HWND, /c or /c:HWND (and no argument at all) opens its settings. The
// letter in either case, '/' or '-' before it, the window after a ':' or as the next
// argument, in decimal (or 0x hex).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar {

struct SaverArgs {
  enum class Mode { Settings, Run, Preview, Help, Version, Bad };
  Mode mode = Mode::Settings;
  uint64_t window = 0;  // Preview: the host window; Settings: the dialog's owner (0: none)
  std::string problem;  // Bad: what was wrong
};

namespace saver_args_detail {

inline bool windowNumber(std::string_view text, uint64_t& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  out = value;
  return true;
}

}  // namespace saver_args_detail

inline SaverArgs parseSaverArgs(const std::vector<std::string>& args) {
  SaverArgs out;
  if (args.empty()) return out;
  const std::string_view first = args[0];
  if (first == "--help" || first == "/?") {
    out.mode = SaverArgs::Mode::Help;
    return out;
  }
  if (first == "--version") {
    out.mode = SaverArgs::Mode::Version;
    return out;
  }
  auto bad = [&](std::string problem) {
    out.mode = SaverArgs::Mode::Bad;
    out.problem = std::move(problem);
    return out;
  };
  if (first.size() < 2 || (first[0] != '/' && first[0] != '-')) return bad("not understood: " + std::string(first));
  const char letter = static_cast<char>(first[1] | 0x20);
  std::string_view rest = first.substr(2);
  size_t used = 1;
  std::string_view window;
  if (!rest.empty()) {
    if (rest.front() != ':') return bad("not understood: " + std::string(first));
    window = rest.substr(1);
  } else if (args.size() > 1 && (letter == 'p' || letter == 'c')) {
    window = args[1];
    used = 2;
  }
  if (args.size() > used) return bad("not understood: " + args[used]);
  switch (letter) {
    case 's':
      if (!window.empty()) return bad("/s takes no window");
      out.mode = SaverArgs::Mode::Run;
      return out;
    case 'p':
      out.mode = SaverArgs::Mode::Preview;
      if (!saver_args_detail::windowNumber(window, out.window) || out.window == 0) {
        return bad("/p needs the window to draw in: /p HWND");
      }
      return out;
    case 'c':
      out.mode = SaverArgs::Mode::Settings;
      if (!window.empty() && !saver_args_detail::windowNumber(window, out.window)) {
        return bad("not a window: " + std::string(window));
      }
      return out;
    default:
      return bad("not understood: " + std::string(first));
  }
}

}  // namespace vesmar
