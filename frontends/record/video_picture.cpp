// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/record/video_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontends/kit/pixels.h"

namespace vesmar::record {
namespace {

// Turns a screen of colour indices and its palette into one picture for an encoder, as planar YUV,
// 32-bit RGB or palette indices, enlarged by a whole factor. fillPicture picks the filler for the
// layout, and each filler walks the screen row by row, building one output row and copying it down
// for the enlargement. Rows equal to those in `before` are skipped, so the planes must still hold
// that earlier picture at the same layout and scale. The colour tables are built once and only
// read afterwards.
constexpr size_t kWidth = kScreenWidth;

// Rounds to nearest and clamps before the cast, which would otherwise wrap: 256 would become 0.
uint8_t level(double v) { return static_cast<uint8_t>(std::clamp(std::lrint(v), 0L, 255L)); }

// Limited-range BT.601 values for the 64 display colours: black gives 16, 128, 128 and white 235,
// 128, 128.
struct YccTable {
  std::array<Ycc, 64> colour{};
  YccTable() {
    for (int c = 0; c < 64; ++c) {
      const uint32_t rgb = egaRgb(c);
      const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
      colour[static_cast<size_t>(c)] = {level(16.0 + 65.481 * r + 128.553 * g + 24.966 * b),
                                        level(128.0 - 37.797 * r - 74.203 * g + 112.0 * b),
                                        level(128.0 + 112.0 * r - 93.786 * g - 18.214 * b)};
    }
  }
};
// Filled during static initialisation, so no other file's static initialiser may rely on it.
const YccTable kYcc;

uint8_t* line(const PicturePlanes& out, int plane, int y) {
  // The row is widened before multiplying, so a large offset cannot overflow int and a negative
  // line size still works.
  return out.data[static_cast<size_t>(plane)] + static_cast<ptrdiff_t>(y) * out.linesize[static_cast<size_t>(plane)];
}

// Rows `from` + 1 .. `from` + count - 1 of a plane as copies of row `from`.
void repeatRow(const PicturePlanes& out, int plane, int from, int count, size_t bytes) {
  // Copies row by row because the line size may exceed `bytes`; a count of 1 copies nothing.
  for (int k = 1; k < count; ++k) std::memcpy(line(out, plane, from + k), line(out, plane, from), bytes);
}

// A byte repeated in each byte of a word: `n` pixels of it are the word's first n bytes.
uint32_t repeated(uint8_t value) { return value * 0x01010101u; }

// Whether `count` screen rows from `sy` on are the same in `pixels` and `before`.
bool sameRows(const uint8_t* pixels, const uint8_t* before, int sy, int count) {
  const size_t at = static_cast<size_t>(sy) * kWidth;
  // Compares indices only, not colours. Without `before`, every row counts as changed.
  return before != nullptr && std::memcmp(pixels + at, before + at, kWidth * static_cast<size_t>(count)) == 0;
}

// From scale 2 on: a screen pixel is S x S luma samples and (S/2) x (S/2) chroma samples.
template <int S>
void fillYuvSquares(const uint8_t* pixels, const uint8_t* before, const std::array<Ycc, 16>& colour,
                    const PicturePlanes& out) {
  // S may be at most 4, since the copies below take S bytes from a four-byte word. With S = 4,
  // screen row 10 fills luma rows 40 to 43 and chroma rows 20 and 21.
  constexpr int kHalf = S / 2;
  std::array<uint32_t, 16> y{}, cb{}, cr{};
  for (size_t a = 0; a < 16; ++a) {
    y[a] = repeated(colour[a].y);
    cb[a] = repeated(colour[a].cb);
    cr[a] = repeated(colour[a].cr);
  }
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    if (sameRows(pixels, before, sy, 1)) continue;
    const uint8_t* row = pixels + static_cast<size_t>(sy) * kWidth;
    uint8_t* luma = line(out, 0, sy * S);
    uint8_t* blue = line(out, 1, sy * kHalf);
    uint8_t* red = line(out, 2, sy * kHalf);
    for (size_t x = 0; x < kWidth; ++x) {
      const size_t a = row[x] & 15;
      std::memcpy(luma + x * S, &y[a], S);
      std::memcpy(blue + x * kHalf, &cb[a], kHalf);
      std::memcpy(red + x * kHalf, &cr[a], kHalf);
    }
    repeatRow(out, 0, sy * S, S, kWidth * S);
    repeatRow(out, 1, sy * kHalf, kHalf, kWidth * kHalf);
    repeatRow(out, 2, sy * kHalf, kHalf, kWidth * kHalf);
  }
}

// At scale 1: luma per screen pixel, each chroma sample the average of the 2 x 2 it covers.
void fillYuvHalved(const uint8_t* pixels, const uint8_t* before, const std::array<Ycc, 16>& colour,
                   const PicturePlanes& out) {
  for (int sy = 0; sy < kScreenHeight; sy += 2) {
    // A chroma sample spans both rows, so a change in either redraws the pair. Stepping by two
    // needs an even screen height.
    if (sameRows(pixels, before, sy, 2)) continue;
    const uint8_t* top = pixels + static_cast<size_t>(sy) * kWidth;
    const uint8_t* bottom = top + kWidth;
    uint8_t* luma = line(out, 0, sy);
    uint8_t* lumaBelow = line(out, 0, sy + 1);
    for (size_t x = 0; x < kWidth; ++x) {
      luma[x] = colour[top[x] & 15].y;
      lumaBelow[x] = colour[bottom[x] & 15].y;
    }
    uint8_t* blue = line(out, 1, sy / 2);
    uint8_t* red = line(out, 2, sy / 2);
    for (size_t cx = 0; cx < kWidth / 2; ++cx) {
      // Starting at 2 makes the division by 4 round to nearest: 128, 128, 128 and 131 sum to 517
      // and give 129, not 128.
      int sumB = 2, sumR = 2;  // rounded
      for (const uint8_t a : {top[2 * cx], top[2 * cx + 1], bottom[2 * cx], bottom[2 * cx + 1]}) {
        sumB += colour[a & 15].cb;
        sumR += colour[a & 15].cr;
      }
      blue[cx] = static_cast<uint8_t>(sumB / 4);
      red[cx] = static_cast<uint8_t>(sumR / 4);
    }
  }
}

void fillYuv(const uint8_t* pixels, const uint8_t* before, const Palette& palette, int scale,
             const PicturePlanes& out) {
  std::array<Ycc, 16> colour{};
  // Resolves the palette once per picture. A changed palette therefore needs a null `before`, or
  // skipped rows keep their old colours.
  for (size_t a = 0; a < 16; ++a) colour[a] = kYcc.colour[palette[a] & 63];
  switch (scale) {
    case 1:
      fillYuvHalved(pixels, before, colour, out);
      break;
    case 2:
      fillYuvSquares<2>(pixels, before, colour, out);
      break;
    // Any scale other than 1 or 2 is drawn at 4, so the planes must have room for that.
    default:
      fillYuvSquares<4>(pixels, before, colour, out);
      break;
  }
}

void fillRgb32(const uint8_t* pixels, const uint8_t* before, const Palette& palette, int scale,
               const PicturePlanes& out) {
  // Built on the first call and shared by later ones; the 16 colours are looked up afresh for each
  // picture.
  static const PixelTable kTable(PixelFormat::Xrgb8888);
  const std::array<uint32_t, 16> colour = kTable.attributes(palette);
  const auto s = static_cast<size_t>(scale);
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    if (sameRows(pixels, before, sy, 1)) continue;
    const uint8_t* row = pixels + static_cast<size_t>(sy) * kWidth;
    uint8_t* px = line(out, 0, sy * scale);
    for (size_t x = 0; x < kWidth; ++x) {
      // `px` runs on across the whole row, each pixel written `scale` times as a native-endian
      // word.
      for (size_t k = 0; k < s; ++k, px += 4) std::memcpy(px, &colour[row[x] & 15], 4);
    }
    repeatRow(out, 0, sy * scale, scale, 4 * kWidth * s);
  }
}

void fillPal8(const uint8_t* pixels, const uint8_t* before, const Palette& palette, int scale,
              const PicturePlanes& out) {
  static const PixelTable kTable(PixelFormat::Argb8888);
  const auto s = static_cast<size_t>(scale);
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    if (sameRows(pixels, before, sy, 1)) continue;
    const uint8_t* row = pixels + static_cast<size_t>(sy) * kWidth;
    uint8_t* px = line(out, 0, sy * scale);
    // Stores the index itself, so the colours come solely from the palette plane.
    for (size_t x = 0; x < kWidth; ++x, px += s) std::memset(px, row[x] & 15, s);
    repeatRow(out, 0, sy * scale, scale, kWidth * s);
  }
  std::array<uint32_t, 256> colours{};
  // Entries 16 to 255 are never indexed, but are set to opaque black so that the whole table is
  // defined.
  colours.fill(0xFF000000u);
  const std::array<uint32_t, 16> shown = kTable.attributes(palette);
  std::copy(shown.begin(), shown.end(), colours.begin());
  // Written even when every row was skipped, so a palette change alone still shows. The second
  // plane must hold 256 four-byte entries.
  std::memcpy(out.data[1], colours.data(), sizeof colours);
}

}  // namespace

// The mask keeps any int inside the table: 64 wraps to 0.
Ycc yccOf(int displayColour) { return kYcc.colour[static_cast<size_t>(displayColour & 63)]; }

// For YUV and RGB, pass `before` only if `out` was last filled from it with the same palette; for
// palette indices the palette may differ.
void fillPicture(const uint8_t* pixels, const Palette& palette, PictureLayout layout, int scale,
                 const PicturePlanes& out, const uint8_t* before) {
  switch (layout) {
    case PictureLayout::Yuv420:
      fillYuv(pixels, before, palette, scale, out);
      break;
    case PictureLayout::Rgb32:
      fillRgb32(pixels, before, palette, scale, out);
      break;
    case PictureLayout::Pal8:
      fillPal8(pixels, before, palette, scale, out);
      break;
  }
}

}  // namespace vesmar::record
