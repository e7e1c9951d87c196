// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The EGA screen: 640 x 350 colour attributes, a palette of 16 entries out of 64 display
// colours, a viewport, an optional logical window and a text cursor. Pure memory, no display.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/services.h"

namespace vesmar {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

using Palette = std::array<uint8_t, 16>;
inline constexpr Palette kDefaultPalette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// An EGA display colour 0..63 as 0xRRGGBB.
uint32_t egaRgb(int colour);

// What one frame shows: the attributes and the palette to show them through.
struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenWidth * kScreenHeight, 0);
  Palette palette = kDefaultPalette;
  // Bit a set: attribute a has been set to display colour 0 since the screen was opened.
  uint16_t blackened = 0;
};

struct PixelPoint {
  int64_t x = 0;
  int64_t y = 0;
};

class Screen {
 public:
  Screen();

  void open();
  void setViewport(int x1, int y1, int x2, int y2);
  void setWindow(float x1, float y1, float x2, float y2, YAxis axis);
  void plot(Point p, int colour);
  void drawLine(Point a, Point b, int colour, Shape shape);
  void drawCircle(Point centre, float radius, int colour);
  void floodFill(Point seed, int fill, int border);
  int pointColour(Point p) const;
  void setPalette(int attribute, int colour);
  void clear();
  void printLine(std::string_view text);

  // Where a point lands on the screen under the current viewport and window.
  PixelPoint map(Point p) const;

  const uint8_t* pixels() const { return pixels_.data(); }
  uint8_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * kScreenWidth + x]; }
  const Palette& palette() const { return palette_; }
  // Bit a set: attribute a has been set to display colour 0 since the screen was opened.
  uint16_t blackened() const { return blackened_; }

  // Copies what the next frame should show and starts a new frame. A palette entry that was
  // changed since the last frame shows the first colour it was changed to, so a flicker that
  // is set and undone between two frames is still seen once; returns true when such a latched
  // entry differs from the current palette (the frame after it must show the palette as it is).
  bool takeFrame(Frame& frame);

  // Attribute that a colour argument draws in: the low 8 bits count, above 15 is 15.
  static int attributeOf(int colour);

 private:
  struct Viewport {
    int x1 = 0, y1 = 0, x2 = kScreenWidth - 1, y2 = kScreenHeight - 1;
  };
  struct Window {
    bool set = false;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    YAxis axis = YAxis::Up;
  };

  bool inViewport(int64_t x, int64_t y) const {
    return x >= view_.x1 && x <= view_.x2 && y >= view_.y1 && y <= view_.y2;
  }
  void setPixel(int64_t x, int64_t y, uint8_t attr) {
    if (inViewport(x, y)) pixels_[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)] = attr;
  }
  void updateFactors();
  template <bool kTrackVisits>
  void scanFill(int seedX, int seedY, uint8_t fill, uint8_t border);
  void pixelLine(PixelPoint a, PixelPoint b, uint8_t attr);
  void pixelRect(PixelPoint a, PixelPoint b, uint8_t attr, bool filled);

  std::vector<uint8_t> pixels_;
  Palette palette_ = kDefaultPalette;
  Palette latched_ = kDefaultPalette;
  std::array<bool, 16> latchedSet_{};
  uint16_t blackened_ = 0;
  Viewport view_;
  Window window_;
  double fx_ = 1.0;
  double fy_ = 1.0;
  int cursorRow_ = 1;
  std::vector<uint32_t> fillStack_;
};

}  // namespace vesmar
