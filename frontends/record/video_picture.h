// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A frame of the screen in the pixel layouts the video encoders take, each screen pixel drawn
// as a square of `scale` x `scale` pixels. Plain planes and line sizes, as FFmpeg's frames
// have them, so that the conversion knows nothing of the encoders.
#include <array>
#include <cstddef>
#include <cstdint>

#include "services/screen.h"

namespace vesmar::record {

enum class PictureLayout {
  Yuv420,  // planar Y, Cb, Cr (studio-range BT.601), chroma at half width and half height
  Rgb32,   // a 32-bit word 0x00RRGGBB for each pixel (in the machine's byte order)
  Pal8,    // one byte a pixel, the attribute; plane 1 holds 256 colours as 0xAARRGGBB words
};

struct PicturePlanes {
  std::array<uint8_t*, 3> data{};
  std::array<int, 3> linesize{};
};

// Studio-range BT.601 Y, Cb and Cr of a display colour 0..63: the video's own table, as no
// other front-end shows YCbCr (the RGB layouts take the front-end kit's pixel table).
struct Ycc {
  uint8_t y = 0, cb = 0, cr = 0;
};
Ycc yccOf(int displayColour);

// Writes `pixels` (kScreenWidth x kScreenHeight attributes) shown through `palette` into
// `out`, which holds a picture of kScreenWidth * scale x kScreenHeight * scale pixels.
// `scale` is 1, 2 or 4. At scale 1 a chroma sample is the rounded average of the 2 x 2 screen
// pixels it covers; from scale 2 on each chroma sample lies within one screen pixel, so every
// pixel keeps its exact colour.
// `before`: the attributes that `out` already shows, through the same palette, or null. Rows
// that are the same in both are left as they are (most frames change only a few rows).
void fillPicture(const uint8_t* pixels, const Palette& palette, PictureLayout layout, int scale,
                 const PicturePlanes& out, const uint8_t* before = nullptr);

}  // namespace vesmar::record
