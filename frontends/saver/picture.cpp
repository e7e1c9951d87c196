// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/saver/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesmar {

// The window's shape is compared with 4:3 in 64-bit whole numbers, so neither rounding nor
// overflow can pick the wrong side. A 1920 x 1080 window gives 5760 >= 4320, so the height is
// kept, w = 1440 and x = 240; 1280 x 1024 keeps its width, with h = 960 and y = 32.
PixelRect fitPicture(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  PixelRect r;
  if (static_cast<int64_t>(width) * 3 >= static_cast<int64_t>(height) * 4) {
    r.h = height;
    r.w = std::clamp(static_cast<int>(std::lrint(height * 4.0 / 3.0)), 1, width);
  } else {
    r.w = width;
    r.h = std::clamp(static_cast<int>(std::lrint(width * 3.0 / 4.0)), 1, height);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

AxisMap AxisMap::make(int size, int screen) {
  AxisMap map;
  size = std::max(1, size);
  map.source.resize(static_cast<size_t>(size));
  for (int d = 0; d < size; ++d) {
    // The middle of pixel d is (d + 1/2) * screen / size, doubled above and below to stay in whole
    // numbers. With 640 shown on 1440, d = 0 and 1 give 0 and d = 2 gives 3200 / 2880 = 1. The
    // result stays below `screen`.
    map.source[static_cast<size_t>(d)] =
        static_cast<int>((2 * static_cast<int64_t>(d) + 1) * screen / (2 * static_cast<int64_t>(size)));
  }
  // `size` stands for "no picture pixel"; the entry at `screen` keeps it, so a run up to the
  // screen's edge ends at the picture's edge.
  map.first.assign(static_cast<size_t>(screen) + 1, size);
  // Going down, the smallest d that shows a screen pixel is written last and wins.
  for (int d = size - 1; d >= 0; --d) map.first[static_cast<size_t>(map.source[static_cast<size_t>(d)])] = d;
  // A screen pixel that a shrunk picture skips takes the start of the next one, which makes its
  // range empty. With 4 shown on 2, source is {1, 3} and first becomes {0, 0, 1, 1, 2}.
  for (int s = screen - 1; s >= 0; --s) {
    map.first[static_cast<size_t>(s)] =
        std::min(map.first[static_cast<size_t>(s)], map.first[static_cast<size_t>(s) + 1]);
  }
  return map;
}

bool ShownScreen::tileDiffers(const Frame& next, int tx, int ty) const {
  const size_t x = static_cast<size_t>(tx) * kSaverTileWidth;
  for (int y = ty * kSaverTileHeight; y < (ty + 1) * kSaverTileHeight; ++y) {
    const size_t at = static_cast<size_t>(y) * kScreenWidth + x;
    if (std::memcmp(&next.pixels[at], &attributes_[at], kSaverTileWidth) != 0) return true;
  }
  return false;
}

std::vector<TileRun> ShownScreen::changes(const Frame& next, const Palette& palette) const {
  std::vector<TileRun> runs;
  if (!known_) {
    for (int ty = 0; ty < kSaverTilesDown; ++ty) runs.push_back({0, kSaverTilesAcross, ty});
    return runs;
  }
  // The attributes now shown in another colour.
  uint16_t recoloured = 0;
  // Only the low six bits choose a display colour, so a difference above them redraws nothing. Bit
  // a here lines up with bit a in holds_.
  for (size_t a = 0; a < palette.size(); ++a) {
    if ((palette[a] & 63) != (palette_[a] & 63)) recoloured = static_cast<uint16_t>(recoloured | (1U << a));
  }
  for (int ty = 0; ty < kSaverTilesDown; ++ty) {
    int start = -1;
    // One step past the last tile, where `changed` is false, closes a run that reaches the right
    // edge.
    for (int tx = 0; tx <= kSaverTilesAcross; ++tx) {
      const bool changed =
          tx < kSaverTilesAcross &&
          ((holds_[static_cast<size_t>(ty * kSaverTilesAcross + tx)] & recoloured) != 0 || tileDiffers(next, tx, ty));
      if (changed && start < 0) start = tx;
      if (!changed && start >= 0) {
        runs.push_back({start, tx, ty});
        start = -1;
      }
    }
  }
  return runs;
}

// Expects the runs that changes() gave for this same frame and palette: tiles outside them already
// match, so copying the runs alone brings attributes_ up to date.
void ShownScreen::shown(const Frame& next, const Palette& palette, const std::vector<TileRun>& runs) {
  for (const TileRun& run : runs) {
    const size_t x0 = static_cast<size_t>(run.x0) * kSaverTileWidth;
    const size_t width = static_cast<size_t>(run.x1 - run.x0) * kSaverTileWidth;
    for (int y = run.y * kSaverTileHeight; y < (run.y + 1) * kSaverTileHeight; ++y) {
      const size_t at = static_cast<size_t>(y) * kScreenWidth + x0;
      std::memcpy(&attributes_[at], &next.pixels[at], width);
    }
    for (int tx = run.x0; tx < run.x1; ++tx) {
      uint16_t holds = 0;
      for (int y = run.y * kSaverTileHeight; y < (run.y + 1) * kSaverTileHeight; ++y) {
        const uint8_t* row =
            &attributes_[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(tx) * kSaverTileWidth];
        for (int x = 0; x < kSaverTileWidth; ++x) holds = static_cast<uint16_t>(holds | (1U << (row[x] & 15)));
      }
      holds_[static_cast<size_t>(run.y * kSaverTilesAcross + tx)] = holds;
    }
  }
  // The whole palette can be taken over, as tiles outside the runs hold no recoloured attribute.
  palette_ = palette;
  known_ = true;
}

// Both edges come from `first`, so neighbouring runs meet without gap or overlap. A strongly
// shrunk picture can give an empty rectangle.
PixelRect pictureRectOf(const TileRun& run, const AxisMap& xs, const AxisMap& ys) {
  const int x0 = xs.first[static_cast<size_t>(run.x0 * kSaverTileWidth)];
  const int x1 = xs.first[static_cast<size_t>(run.x1 * kSaverTileWidth)];
  const int y0 = ys.first[static_cast<size_t>(run.y * kSaverTileHeight)];
  const int y1 = ys.first[static_cast<size_t>((run.y + 1) * kSaverTileHeight)];
  return {x0, y0, x1 - x0, y1 - y0};
}

void scaleInto(const Frame& frame, const std::array<uint32_t, 16>& colours, const AxisMap& xs, const AxisMap& ys,
               const PixelRect& rect, uint32_t* picture, size_t stride) {
  if (rect.empty()) return;
  const size_t x0 = static_cast<size_t>(rect.x), width = static_cast<size_t>(rect.w);
  for (int dy = rect.y; dy < rect.y + rect.h; ++dy) {
    const int sy = ys.source[static_cast<size_t>(dy)];
    uint32_t* row = picture + static_cast<size_t>(dy) * stride;
    // The first row is drawn from the frame in any case: the row above it is not written by this
    // call, and above row 0 there is none.
    if (dy > rect.y && sy == ys.source[static_cast<size_t>(dy) - 1]) {
      std::memcpy(row + x0, row - stride + x0, width * sizeof(uint32_t));
      continue;
    }
    const uint8_t* source = frame.pixels.data() + static_cast<size_t>(sy) * kScreenWidth;
    for (size_t dx = x0; dx < x0 + width; ++dx) row[dx] = colours[source[static_cast<size_t>(xs.source[dx])] & 15];
  }
}

}  // namespace vesmar
