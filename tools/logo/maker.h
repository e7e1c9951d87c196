// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The logo maker's core: a picture in the 16 default attributes, its runs of colour as logo
// spans, and the ways to make them exactly fill a logo file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "logo/logo_file.h"
#include "tools/logo/png_io.h"

namespace vesmar::logo {

struct AttributePicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // attributes 0..15, row by row

  uint8_t& at(int x, int y) {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  uint8_t at(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// The default attribute whose display colour lies nearest to `rgb` (0xRRGGBB); the lower
// attribute on a tie.
int nearestAttribute(uint32_t rgb);

// Each pixel as its nearest attribute; a pixel less than half opaque is black.
AttributePicture toAttributes(const RgbaPicture& picture);

// Every horizontal run of one colour other than black, row by row and left to right, as spans
// with the picture's top left corner at column atX, banner row atY.
std::vector<LogoSpan> runsOf(const AttributePicture& picture, int atX, int atY);

// Makes `count` records of the spans without changing what they draw: the longest runs are
// split into pieces; when every run is a single pixel, the last record is repeated (for a picture
// with no runs at all, a black pixel at `blank` stands in).
std::vector<LogoSpan> padTo(const std::vector<LogoSpan>& runs, size_t count, LogoSpan blank);

// Changes the fewest pixels it can find, one cheap step at a time, until the picture has at
// most `maxRuns` runs: a run takes its neighbour's colour, a short run goes black, or a black gap
// between two runs of one colour is filled. Returns the number of pixels changed.
size_t simplify(AttributePicture& picture, size_t maxRuns);

}  // namespace vesmar::logo
