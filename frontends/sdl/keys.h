// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A key that went down, as the show's keyboard buffer holds it: printable ASCII as the
// character, Enter "\r", Esc "\x1b", Backspace "\b", Tab "\t", and every other key two bytes,
// a zero and the key's PC scan code.
#include <SDL.h>

#include <optional>
#include <string>

namespace vesmar {

// Nothing for modifier and lock keys pressed alone.
std::optional<std::string> keyText(const SDL_Keysym& key);

}  // namespace vesmar
