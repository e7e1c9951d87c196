// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one pixel table: a frame's attributes, through a palette of the 64 EGA display colours,
// into the pixels a front-end's surface takes. A table holds what each display colour is in
// one pixel format; each frame then looks its 16 attributes up through its palette.
#include <array>
#include <cstddef>
#include <cstdint>

#include "services/screen.h"

namespace vesmar {

enum class PixelFormat {
  Argb8888,  // 32-bit words 0xAARRGGBB, opaque (SDL's ARGB8888)
  Xrgb8888,  // 32-bit words 0x00RRGGBB, the top byte unused (libretro's XRGB8888)
  Rgba32,    // bytes R, G, B, A in memory, opaque (a canvas's ImageData; ABGR8888 words on a
             // little-endian machine)
  Rgb565,    // 16-bit words rrrrrggggggbbbbb
  Colour8,   // one byte a pixel: the display colour 0..63 itself, for a picture whose colour
             // table is the 64 display colours (a GIF)
};

class PixelTable {
 public:
  // The display colours in one of the formats above.
  explicit PixelTable(PixelFormat format);
  // The display colours as given (a display's own pixel values, an X visual's say), stored in
  // `bytesPerPixel` bytes (1, 2 or 4) of the low end of each value.
  PixelTable(const std::array<uint32_t, 64>& colours, int bytesPerPixel);
  // A true-colour format of channel masks: each channel of a colour scaled to its mask's
  // width, rounded, and shifted into place; `fixed` bits set in every pixel (an opaque alpha).
  static PixelTable fromMasks(uint32_t red, uint32_t green, uint32_t blue, int bytesPerPixel, uint32_t fixed = 0);

  int bytesPerPixel() const { return bytes_; }
  // Display colour 0..63 as a pixel value (the bytes in memory are the value's, stored in the
  // machine's own order: for Rgba32 the table keeps them so).
  uint32_t colour(int displayColour) const { return colours_[static_cast<size_t>(displayColour & 63)]; }
  // The 16 attributes' pixel values through `palette`.
  std::array<uint32_t, 16> attributes(const Palette& palette) const;

  // Writes kScreenWidth x kScreenHeight pixels of `attributes` (one byte each, a row after
  // the other) through `palette`; the rows of `out` start `pitchBytes` apart.
  void convert(const uint8_t* attributes, const Palette& palette, void* out, size_t pitchBytes) const;
  // A frame through its own palette, or through the one it is shown through (calm mode).
  void convert(const Frame& frame, const Palette& shown, void* out, size_t pitchBytes) const {
    convert(frame.pixels.data(), shown, out, pitchBytes);
  }
  // Rows packed, kScreenWidth pixels each.
  void convert(const Frame& frame, const Palette& shown, void* out) const {
    convert(frame, shown, out, static_cast<size_t>(kScreenWidth) * static_cast<size_t>(bytes_));
  }

 private:
  std::array<uint32_t, 64> colours_{};
  int bytes_ = 4;
};

}  // namespace vesmar
