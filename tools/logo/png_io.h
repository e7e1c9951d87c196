// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Pictures in and out of the logo maker: any PNG read as RGBA, attribute pictures written as
// indexed PNGs whose palette is the display colours the attributes show.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "services/screen.h"

namespace vesmar::logo {

struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBBAA, row by row
};

// false with a reason when the file cannot be read as a PNG, or when its header says it is
// wider than `maxWidth` or taller than `maxHeight`: then only the picture's size is set, from
// the header, and nothing is decoded or allocated.
bool readPng(const std::string& path, int maxWidth, int maxHeight, RgbaPicture& picture, std::string& error);

// An 8-bit indexed PNG of `attributes` (width x height, values 0..15) through `palette`,
// written to `file` (which stays open).
bool writeAttributePng(std::FILE* file, int width, int height, const uint8_t* attributes, const Palette& palette,
                       std::string& error);

// A PNG of 8-bit RGBA pixels (0xRRGGBBAA, row by row), written to `file` (which stays open).
bool writeRgbaPng(std::FILE* file, const RgbaPicture& picture, std::string& error);

}  // namespace vesmar::logo
