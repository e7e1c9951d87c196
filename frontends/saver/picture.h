// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The screensaver's picture, as plain logic: the 640 x 350 screen at 4:3 in a window of any
// size, scaled nearest-neighbour (each picture pixel shows the screen pixel under its middle),
// and what changed since the last frame sent, tile by tile, so that only that is scaled and
// sent again. No X here: the window's side (saver_window.h) does the drawing.
#include <array>
#include <cstdint>
#include <vector>

#include "services/screen.h"

namespace vesmar {

// A rectangle of pixels: [x, x + w) x [y, y + h).
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const PixelRect&) const = default;
};

// The largest 4:3 picture that fits in a window of `width` x `height` (each at least 1),
// centred; black bars fill the rest.
PixelRect fitPicture(int width, int height);

// One axis of the scaling from `screen` pixels to `size` picture pixels.
struct AxisMap {
  // For every picture pixel, the screen pixel under its middle.
  std::vector<int> source;
  // For every screen pixel s (and s == screen), the first picture pixel that shows s or a later
  // one: screen pixels [a, b) show as picture pixels [first[a], first[b]).
  std::vector<int> first;

  static AxisMap make(int size, int screen);
};

// The screen in tiles of 32 x 25: 20 across, 14 down.
constexpr int kSaverTileWidth = 32;
constexpr int kSaverTileHeight = 25;
constexpr int kSaverTilesAcross = kScreenWidth / kSaverTileWidth;
constexpr int kSaverTilesDown = kScreenHeight / kSaverTileHeight;
static_assert(kSaverTilesAcross * kSaverTileWidth == kScreenWidth &&
              kSaverTilesDown * kSaverTileHeight == kScreenHeight);

// Tiles [x0, x1) of tile row y.
struct TileRun {
  int x0 = 0, x1 = 0, y = 0;
  bool operator==(const TileRun&) const = default;
};

// What the window shows, as the attributes of the last frame sent and the display colours
// they were shown in. A tile has changed when its attributes have, or when an attribute that
// it holds is now shown in another colour (a palette flash touches only the tiles that hold
// the flashed attributes).
class ShownScreen {
 public:
  // The runs of changed tiles of `next` shown through `palette`, left to right in each row;
  // every tile in runs of whole rows when nothing is known to be shown.
  std::vector<TileRun> changes(const Frame& next, const Palette& palette) const;
  // `runs` (what changes() said) of `next` through `palette` are now shown.
  void shown(const Frame& next, const Palette& palette, const std::vector<TileRun>& runs);
  // Nothing is known to be shown any more (the window was resized or exposed).
  void forget() { known_ = false; }

 private:
  bool tileDiffers(const Frame& next, int tx, int ty) const;

  std::vector<uint8_t> attributes_ = std::vector<uint8_t>(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  // For every tile, a bit for every attribute it holds.
  std::array<uint16_t, static_cast<size_t>(kSaverTilesAcross) * kSaverTilesDown> holds_{};
  Palette palette_{};
  bool known_ = false;
};

// The picture pixels that the screen pixels of `run` scale to, in picture coordinates.
PixelRect pictureRectOf(const TileRun& run, const AxisMap& xs, const AxisMap& ys);

// Scales the screen pixels behind picture rectangle `rect` of `frame` into `picture` (rows of
// `stride` 32-bit values, the picture's own coordinates), each attribute as `colours` says.
// A picture row that shows the same screen row as the one above it is a copy of it.
void scaleInto(const Frame& frame, const std::array<uint32_t, 16>& colours, const AxisMap& xs, const AxisMap& ys,
               const PixelRect& rect, uint32_t* picture, size_t stride);

}  // namespace vesmar
