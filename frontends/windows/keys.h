// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A key as the show reads it, from Windows' keyboard messages: characters as WM_CHAR gives
// them (the keyboard layout's own, Enter as "\r", Ctrl+letter as its control code), the keys
// without one as a NUL and their PC scan code, modifiers nothing — as the Linux window does.
#include <cstdint>
#include <optional>
#include <string>

namespace vesmar {

// From WM_KEYDOWN or WM_SYSKEYDOWN: the text of a key that has no character (F1, the arrows,
// Home...); nothing for the others, whose WM_CHAR follows, and for modifiers.
std::optional<std::string> keyWithoutCharacter(unsigned virtualKey);
// From WM_CHAR: the character's text (a character beyond ASCII as '?').
std::optional<std::string> characterKey(unsigned character);

}  // namespace vesmar
