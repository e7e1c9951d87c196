// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/windows/keys.h"

namespace vesmar {
namespace {

struct Scan {
  unsigned key;
  unsigned char code;
};

// The virtual keys (winuser.h's VK_ values) of the keys that have no character, and their PC
// scan codes.
constexpr Scan kScanCodes[] = {
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},  // F1..F6
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7B, 0x86},                // F7..F10, F12
    {0x24, 0x47}, {0x26, 0x48}, {0x21, 0x49}, {0x25, 0x4B}, {0x27, 0x4D},                // Home, Up, PgUp, Left, Right
    {0x23, 0x4F}, {0x28, 0x50}, {0x22, 0x51}, {0x2D, 0x52}, {0x2E, 0x53},                // End, Down, PgDn, Ins, Del
    {0x13, 0x45}, {0x2C, 0x37},                                                          // Pause, Print Screen
};

}  // namespace

std::optional<std::string> keyWithoutCharacter(unsigned virtualKey) {
  for (const Scan& s : kScanCodes) {
    if (s.key == virtualKey) return std::string{'\0', static_cast<char>(s.code)};
  }
  return std::nullopt;
}

std::optional<std::string> characterKey(unsigned character) {
  if (character == 0) return std::nullopt;
  if (character >= 128) return std::string("?");
  return std::string(1, static_cast<char>(character));
}

}  // namespace vesmar
