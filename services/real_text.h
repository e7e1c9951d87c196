// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reals as the call trace writes them: the shortest decimal text that reads back as the same
// value, fixed or with an exponent, whichever is shorter (fixed when both are as long) — what
// std::to_chars writes with no format given. Where the standard library has no such to_chars
// for reals (the page's toolchain), the same text is found with printf and read back.
#include <string_view>

namespace vesmar {

// Each writes into [first, last) and returns the end of what it wrote; 32 bytes always suffice.
char* writeShortest(char* first, char* last, float value);
char* writeShortest(char* first, char* last, double value);

// The way without to_chars, always built so that it can be checked against it.
char* writeShortestByPrintf(char* first, char* last, float value);
char* writeShortestByPrintf(char* first, char* last, double value);

}  // namespace vesmar
