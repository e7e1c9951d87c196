// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/kit/pixels.h"

#include <bit>
#include <cstring>

namespace vesmar {
namespace {

// An 8-bit channel scaled to the width of `mask` (rounded) and shifted into its place.
uint32_t channel(uint32_t value, uint32_t mask) {
  // A zero mask has no lowest set bit: countr_zero would give 32, and shifting a 32-bit value that
  // far is undefined, so an absent channel returns before that.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  // The largest value the field holds, provided the mask's bits are contiguous. For mask 0x07E0
  // the shift is 5 and top is 63, so 170 becomes (10710 + 127) / 255 = 42, placed as 0x540. The
  // 64-bit type keeps the product from overflowing with a wide mask.
  const uint64_t top = mask >> shift;
  return static_cast<uint32_t>(((value * top + 127) / 255) << shift);
}

// Bytes R, G, B, A in memory, as the value a 32-bit store of this machine writes them with.
uint32_t rgbaBytes(uint32_t rgb) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
                            0xFF};
  uint32_t value = 0;
  // Copying the bytes keeps their memory order on either endianness: 0xAA5500 becomes 0xFF0055AA
  // on a little-endian machine.
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <class T>
void convertRows(const uint8_t* in, const std::array<uint32_t, 16>& of, unsigned char* out, size_t pitchBytes) {
  // Narrowed once per call, so the inner loop is a plain lookup. `out` must be aligned for T.
  std::array<T, 16> pixel{};
  for (size_t a = 0; a < pixel.size(); ++a) pixel[a] = static_cast<T>(of[a]);
  // The pitch counts bytes, so `out` advances as a byte pointer; padding after a row is left
  // untouched.
  for (int y = 0; y < kScreenHeight; ++y, out += pitchBytes, in += kScreenWidth) {
    T* row = reinterpret_cast<T*>(out);
    for (int x = 0; x < kScreenWidth; ++x) row[x] = pixel[in[x] & 15];
  }
}

}  // namespace

PixelTable::PixelTable(PixelFormat format) {
  switch (format) {
    case PixelFormat::Argb8888:
      *this = fromMasks(0xFF0000U, 0x00FF00U, 0x0000FFU, 4, 0xFF000000U);
      break;
    case PixelFormat::Xrgb8888:
      *this = fromMasks(0xFF0000U, 0x00FF00U, 0x0000FFU, 4);
      break;
    case PixelFormat::Rgb565:
      *this = fromMasks(0xF800U, 0x07E0U, 0x001FU, 2);
      break;
    case PixelFormat::Rgba32:
      for (int c = 0; c < 64; ++c) colours_[static_cast<size_t>(c)] = rgbaBytes(egaRgb(c));
      bytes_ = 4;
      break;
    case PixelFormat::Colour8:
      for (int c = 0; c < 64; ++c) colours_[static_cast<size_t>(c)] = static_cast<uint32_t>(c);
      bytes_ = 1;
      break;
  }
}

PixelTable::PixelTable(const std::array<uint32_t, 64>& colours, int bytesPerPixel)
    : colours_(colours), bytes_(bytesPerPixel) {}

PixelTable PixelTable::fromMasks(uint32_t red, uint32_t green, uint32_t blue, int bytesPerPixel, uint32_t fixed) {
  std::array<uint32_t, 64> colours{};
  for (int c = 0; c < 64; ++c) {
    const uint32_t rgb = egaRgb(c);
    // The channels are joined by OR, so the masks and `fixed` must not overlap.
    colours[static_cast<size_t>(c)] =
        fixed | channel((rgb >> 16) & 0xFF, red) | channel((rgb >> 8) & 0xFF, green) | channel(rgb & 0xFF, blue);
  }
  return PixelTable(colours, bytesPerPixel);
}

std::array<uint32_t, 16> PixelTable::attributes(const Palette& palette) const {
  std::array<uint32_t, 16> of{};
  for (size_t a = 0; a < of.size(); ++a) of[a] = colour(palette[a]);
  return of;
}

void PixelTable::convert(const uint8_t* attributes, const Palette& palette, void* out, size_t pitchBytes) const {
  // The parameter hides the method of the same name, hence `this->`.
  const std::array<uint32_t, 16> of = this->attributes(palette);
  auto* bytes = static_cast<unsigned char*>(out);
  switch (bytes_) {
    case 1:
      convertRows<uint8_t>(attributes, of, bytes, pitchBytes);
      break;
    case 2:
      convertRows<uint16_t>(attributes, of, bytes, pitchBytes);
      break;
    // Every pixel size other than 1 or 2 is written as 32-bit words.
    default:
      convertRows<uint32_t>(attributes, of, bytes, pitchBytes);
      break;
  }
}

}  // namespace vesmar
