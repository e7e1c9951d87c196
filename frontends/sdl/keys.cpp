// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl/keys.h"

#include <cstring>

namespace vesmar {
namespace {

// Turns one SDL key press into the bytes the show's keyboard buffer holds. The cases are tried in
// a fixed order: modifiers give nothing, then come the control keys, printable ASCII, the keypad,
// and last a zero byte with a code. The earlier cases look at the keycode, which follows the
// user's layout; the last uses the physical scancode. No state is kept between calls.
struct Scan {
  SDL_Scancode key;
  unsigned char code;
};

// PC scan codes of the keys that have no character.
constexpr Scan kScanCodes[] = {
    {SDL_SCANCODE_F1, 0x3B},       {SDL_SCANCODE_F2, 0x3C},          {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},       {SDL_SCANCODE_F5, 0x3F},          {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},       {SDL_SCANCODE_F8, 0x42},          {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},      {SDL_SCANCODE_F12, 0x86},         {SDL_SCANCODE_HOME, 0x47},
    {SDL_SCANCODE_UP, 0x48},       {SDL_SCANCODE_PAGEUP, 0x49},      {SDL_SCANCODE_LEFT, 0x4B},
    {SDL_SCANCODE_RIGHT, 0x4D},    {SDL_SCANCODE_END, 0x4F},         {SDL_SCANCODE_DOWN, 0x50},
    {SDL_SCANCODE_PAGEDOWN, 0x51}, {SDL_SCANCODE_INSERT, 0x52},      {SDL_SCANCODE_DELETE, 0x53},
    {SDL_SCANCODE_PAUSE, 0x45},    {SDL_SCANCODE_PRINTSCREEN, 0x37},
};

bool isModifier(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
    case SDLK_APPLICATION:
      return true;
    default:
      return false;
  }
}

// The character a shifted key gives on a US layout.
char shifted(char c) {
  // The two strings pair up by position, so they must stay equally long and in step: '2' is at
  // index 2 here, and kShift[2] is '@'.
  static constexpr char kPlain[] = "`1234567890-=[]\\;',./";
  static constexpr char kShift[] = "~!@#$%^&*()_+{}|:\"<>?";
  const char* at = std::strchr(kPlain, c);
  // strchr also matches the terminating zero, so a zero `c` needs the second test to come back
  // unchanged.
  return at != nullptr && *at != '\0' ? kShift[at - kPlain] : c;
}

std::optional<char> keypadChar(SDL_Keycode sym) {
  // SDL numbers keypad 1 to 9 in a row but puts 0 after 9, so 0 has its own case below.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return static_cast<char>('1' + (sym - SDLK_KP_1));
  switch (sym) {
    case SDLK_KP_0:
      return '0';
    case SDLK_KP_PERIOD:
      return '.';
    case SDLK_KP_PLUS:
      return '+';
    case SDLK_KP_MINUS:
      return '-';
    case SDLK_KP_MULTIPLY:
      return '*';
    case SDLK_KP_DIVIDE:
      return '/';
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> keyText(const SDL_Keysym& key) {
  const SDL_Keycode sym = key.sym;
  if (isModifier(sym)) return std::nullopt;
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return std::string("\r");
    case SDLK_ESCAPE:
      return std::string("\x1b");
    case SDLK_BACKSPACE:
      return std::string("\b");
    case SDLK_TAB:
      return std::string("\t");
    default:
      break;
  }
  if (sym >= 32 && sym < 127) {
    char c = static_cast<char>(sym);
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    if (c >= 'a' && c <= 'z') {
      // Ctrl wins over Shift and Caps Lock: Ctrl+C gives 'c' - 'a' + 1 = 3.
      if ((key.mod & KMOD_CTRL) != 0) return std::string(1, static_cast<char>(c - 'a' + 1));
      // Shift and Caps Lock cancel each other; just one of them makes a capital.
      if (shift != ((key.mod & KMOD_CAPS) != 0)) c = static_cast<char>(c - 'a' + 'A');
    } else if (shift) {
      c = shifted(c);
    }
    return std::string(1, c);
  }
  if (const std::optional<char> c = keypadChar(sym)) return std::string(1, *c);
  // A key missing from the table keeps the low byte of SDL's own scancode.
  unsigned char code = static_cast<unsigned char>(key.scancode & 0xFF);
  for (const Scan& s : kScanCodes) {
    if (s.key == key.scancode) code = s.code;
  }
  // The list form keeps the leading zero, where a C string would end at it.
  return std::string{'\0', static_cast<char>(code)};
}

}  // namespace vesmar
