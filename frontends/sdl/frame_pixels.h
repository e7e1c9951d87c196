#pragma once
// A frame as the display shows it: every attribute through a palette (the frame's own, or the
// one calm mode shows it through) to a 32-bit pixel 0xAARRGGBB (SDL's ARGB8888), opaque.
#include <array>
#include <cstddef>
#include <cstdint>

#include "services/screen.h"

namespace vesmar {

// Writes kScreenWidth x kScreenHeight pixels; rows start `pitch` pixels apart.
inline void framePixels(const Frame& frame, const Palette& palette, uint32_t* out, size_t pitch) {
  std::array<uint32_t, 16> colours{};
  for (size_t a = 0; a < colours.size(); ++a) colours[a] = 0xFF000000U | egaRgb(palette[a] & 63);
  const uint8_t* in = frame.pixels.data();
  for (int y = 0; y < kScreenHeight; ++y, out += pitch, in += kScreenWidth) {
    for (int x = 0; x < kScreenWidth; ++x) out[x] = colours[in[x] & 15];
  }
}

inline void framePixels(const Frame& frame, uint32_t* out, size_t pitch) {
  framePixels(frame, frame.palette, out, pitch);
}

}  // namespace vesmar
