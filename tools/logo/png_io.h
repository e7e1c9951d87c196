#pragma once
// Pictures in and out of the logo maker: any PNG read as RGBA, attribute pictures written as
// indexed PNGs whose palette is the display colours the attributes show.
#include <cstdint>
#include <string>
#include <vector>

#include "services/screen.h"

namespace vesmar::logo {

struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBBAA, row by row
};

// false with a reason when the file cannot be read as a PNG.
bool readPng(const std::string& path, RgbaPicture& picture, std::string& error);

// An 8-bit indexed PNG of `attributes` (width x height, values 0..15) through `palette`.
bool writeAttributePng(const std::string& path, int width, int height, const uint8_t* attributes,
                       const Palette& palette, std::string& error);

// A PNG of 8-bit RGBA pixels (0xRRGGBBAA, row by row).
bool writeRgbaPng(const std::string& path, const RgbaPicture& picture, std::string& error);

}  // namespace vesmar::logo
