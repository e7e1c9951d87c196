// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "services/extended.h"
#include "services/font8x14.h"

namespace vesmar {
namespace {

// Lines whose ends lie within this range are stepped pixel by pixel; longer ones are cut to
// the screen first so that far-off coordinates cost nothing.
constexpr int64_t kStepRange = 2048;

// Liang-Barsky: cuts the segment to the rectangle; false when nothing of it is inside.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double xmin, double ymin, double xmax, double ymax) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = x1 - x0, dy = y1 - y0;
  // A point at parameter t is inside edge i when t * p[i] <= q[i]; the edges come in the order
  // left, right, top, bottom. The part of the segment still inside runs from t0 to t1.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - xmin, xmax - x0, y0 - ymin, ymax - y0};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge: it is either wholly outside it or not cut by it.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p means that the segment enters across this edge, which raises t0; a positive one
    // means that it leaves, which lowers t1. From x = -10 to 10 with xmin = -2, p is -20 and q is
    // -8, so t0 becomes 0.4, where x is -2.
    if (p[i] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
  const double nx1 = x0 + t1 * dx, ny1 = y0 + t1 * dy;
  x0 = nx0;
  y0 = ny0;
  x1 = nx1;
  y1 = ny1;
  return true;
}

}  // namespace

// Bits 0 to 2 add 0xAA to blue, green and red, and bits 3 to 5 add 0x55 to the same three. Colour
// 20 has bits 2 and 4 set and gives 0xAA5500.
uint32_t egaRgb(int colour) {
  const auto level = [colour](int high, int low) {
    return static_cast<uint32_t>((((colour >> high) & 1) != 0 ? 0xAA : 0) + (((colour >> low) & 1) != 0 ? 0x55 : 0));
  };
  return (level(2, 5) << 16) | (level(1, 4) << 8) | level(0, 3);
}

Screen::Screen() { open(); }

// Just the low byte counts, and anything above 15 in it becomes 15: 256 gives 0, while 16 and -1
// both give 15.
int Screen::attributeOf(int colour) {
  const int low = colour & 0xFF;
  return low > 15 ? 15 : low;
}

void Screen::open() {
  pixels_.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  palette_ = kDefaultPalette;
  latchedSet_.fill(false);
  blackened_ = 0;
  view_ = Viewport{};
  window_ = Window{};
  cursorRow_ = 1;
  updateFactors();
}

// Corners may come in any order. Sorting and clamping leave x1 <= x2 and y1 <= y2, all on the
// screen; pixelRect and scanFill index the pixels directly and rely on that. The factors depend on
// the viewport, so they are worked out again.
void Screen::setViewport(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  view_.x1 = std::clamp(x1, 0, kScreenWidth - 1);
  view_.x2 = std::clamp(x2, 0, kScreenWidth - 1);
  view_.y1 = std::clamp(y1, 0, kScreenHeight - 1);
  view_.y2 = std::clamp(y2, 0, kScreenHeight - 1);
  updateFactors();
}

void Screen::setWindow(float x1, float y1, float x2, float y2, YAxis axis) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  window_ = Window{true, x1, y1, x2, y2, axis};
  updateFactors();
}

// The factors use the distance between the edge pixels, not their count, so both window edges land
// on edge pixels: columns 0 to 639 and a window from 0 to 100 give 6.39, and x = 100 maps to 639.
// A window of no width makes the factor infinite or NaN, which mapProduct turns into kCoordLimit
// for finite coordinates.
void Screen::updateFactors() {
  if (!window_.set) return;
  fx_ = static_cast<double>(view_.x2 - view_.x1) / (static_cast<double>(window_.x2) - static_cast<double>(window_.x1));
  fy_ = static_cast<double>(view_.y2 - view_.y1) / (static_cast<double>(window_.y2) - static_cast<double>(window_.y1));
}

PixelPoint Screen::map(Point p) const {
  if (!window_.set) return {view_.x1 + roundCoord(p.x), view_.y1 + roundCoord(p.y)};
  const int64_t x = mapProduct(p.x, window_.x1, fx_);
  const int64_t y = window_.axis == YAxis::Up ? mapProduct(window_.y2, p.y, fy_) : mapProduct(p.y, window_.y1, fy_);
  return {view_.x1 + x, view_.y1 + y};
}

void Screen::plot(Point p, int colour) {
  const PixelPoint q = map(p);
  setPixel(q.x, q.y, static_cast<uint8_t>(attributeOf(colour)));
}

int Screen::pointColour(Point p) const {
  const PixelPoint q = map(p);
  // This test also makes the narrowing to int below lossless. What is returned is the attribute,
  // not the palette's colour for it.
  if (!inViewport(q.x, q.y)) return -1;
  return at(static_cast<int>(q.x), static_cast<int>(q.y));
}

void Screen::pixelLine(PixelPoint a, PixelPoint b, uint8_t attr) {
  if (std::max({std::abs(a.x), std::abs(a.y), std::abs(b.x), std::abs(b.y)}) > kStepRange) {
    double x0 = static_cast<double>(a.x), y0 = static_cast<double>(a.y);
    double x1 = static_cast<double>(b.x), y1 = static_cast<double>(b.y);
    // The rectangle reaches two pixels past the screen on each side, so a cut end, which is
    // rounded and may shift slightly, lies outside the visible area.
    if (!clipSegment(x0, y0, x1, y1, -2.0, -2.0, kScreenWidth + 1.0, kScreenHeight + 1.0)) return;
    a = {roundCoord(x0), roundCoord(y0)};
    b = {roundCoord(x1), roundCoord(y1)};
  }
  // Bresenham's algorithm for all directions, with dy kept negative. From (0,0) to (3,1), err
  // starts at 2 and the pixels are (0,0), (1,0), (2,1) and (3,1). The end is tested after drawing,
  // so a line of no length still gives one pixel.
  const int64_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  const int64_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int64_t err = dx + dy;
  int64_t x = a.x, y = a.y;
  for (;;) {
    setPixel(x, y, attr);
    if (x == b.x && y == b.y) break;
    // Both tests use the error from before either step, so one pass can move in x and y together.
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Screen::pixelRect(PixelPoint a, PixelPoint b, uint8_t attr, bool filled) {
  const int64_t left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  const int64_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  if (!filled) {
    pixelLine({left, top}, {right, top}, attr);
    pixelLine({left, bottom}, {right, bottom}, attr);
    pixelLine({left, top}, {left, bottom}, attr);
    pixelLine({right, top}, {right, bottom}, attr);
    return;
  }
  // Rows are written straight into the buffer, so the rectangle is cut to the viewport here. An
  // empty overlap has to return, or the width passed to memset could turn negative and wrap to a
  // huge size.
  const int64_t x1 = std::max<int64_t>(left, view_.x1), x2 = std::min<int64_t>(right, view_.x2);
  const int64_t y1 = std::max<int64_t>(top, view_.y1), y2 = std::min<int64_t>(bottom, view_.y2);
  if (x1 > x2 || y1 > y2) return;
  for (int64_t y = y1; y <= y2; ++y) {
    std::memset(&pixels_[static_cast<size_t>(y * kScreenWidth + x1)], attr, static_cast<size_t>(x2 - x1 + 1));
  }
}

void Screen::drawLine(Point a, Point b, int colour, Shape shape) {
  const auto attr = static_cast<uint8_t>(attributeOf(colour));
  const PixelPoint pa = map(a), pb = map(b);
  if (shape == Shape::Line) {
    pixelLine(pa, pb, attr);
  } else {
    pixelRect(pa, pb, attr, shape == Shape::Fill);
  }
}

void Screen::drawCircle(Point centre, float radius, int colour) {
  const auto attr = static_cast<uint8_t>(attributeOf(colour));
  const PixelPoint c = map(centre);
  // The radius is measured along x, so a window's vertical scale has no effect on a circle's
  // shape.
  const int64_t r = window_.set ? scaledRound(radius, fx_) : roundCoord(radius);
  if (r < 0) return;
  if (r == 0) {
    setPixel(c.x, c.y, attr);
    return;
  }
  const double rx = static_cast<double>(r);
  // The vertical radius is a fixed share of the horizontal one: r = 100 gives 73.046875, and
  // ryWhole is 73.
  const double ry = rx * 187.0 / 256.0;
  const int64_t ryWhole = roundCoord(ry);
  // Each column of the outline, then each row, so that steep and flat arcs both stay joined.
  // Only offsets that can land in the viewport are visited.
  const int64_t dxFrom = std::max(-r, view_.x1 - c.x), dxTo = std::min(r, view_.x2 - c.x);
  for (int64_t dx = dxFrom; dx <= dxTo; ++dx) {
    // With r = 100 and dx = 60, u is 0.6, the root is 0.8 and dy rounds from 58.4375 to 58.
    const double u = static_cast<double>(dx) / rx;
    const int64_t dy = roundCoord(ry * std::sqrt(std::max(0.0, 1.0 - u * u)));
    setPixel(c.x + dx, c.y - dy, attr);
    setPixel(c.x + dx, c.y + dy, attr);
  }
  if (ryWhole == 0) return;
  const int64_t dyFrom = std::max(-ryWhole, view_.y1 - c.y), dyTo = std::min(ryWhole, view_.y2 - c.y);
  for (int64_t dy = dyFrom; dy <= dyTo; ++dy) {
    // ryWhole may be rounded up past ry, which takes v beyond 1: for r = 1, ry is about 0.73 and v
    // about 1.37 in the last row. The max with 0 keeps the root defined and gives dx = 0.
    const double v = static_cast<double>(dy) / ry;
    const int64_t dx = roundCoord(rx * std::sqrt(std::max(0.0, 1.0 - v * v)));
    setPixel(c.x - dx, c.y + dy, attr);
    setPixel(c.x + dx, c.y + dy, attr);
  }
}

void Screen::floodFill(Point seed, int fill, int border) {
  const PixelPoint s = map(seed);
  if (!inViewport(s.x, s.y)) return;
  const auto f = static_cast<uint8_t>(attributeOf(fill));
  const auto b = static_cast<uint8_t>(attributeOf(border));
  // The colours are compared after attributeOf, so two different numbers that give the same
  // attribute count as alike.
  if (f == b) {
    scanFill<false>(static_cast<int>(s.x), static_cast<int>(s.y), f, b);
  } else {
    scanFill<true>(static_cast<int>(s.x), static_cast<int>(s.y), f, b);
  }
}

// Scanline fill over the 4-connected pixels that are not of the border colour. With fill and
// border alike a filled pixel stops the fill by itself; otherwise a record of filled pixels does.
template <bool kTrackVisits>
void Screen::scanFill(int seedX, int seedY, uint8_t f, uint8_t b) {
  uint8_t* const base = pixels_.data();
  std::vector<uint8_t> visited;
  if constexpr (kTrackVisits) visited.assign(pixels_.size(), 0);
  const auto open = [&](size_t i) {
    if constexpr (kTrackVisits) return base[i] != b && visited[i] == 0;
    return base[i] != b;
  };
  const auto index = [](int x, int y) { return static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x); };
  fillStack_.clear();
  fillStack_.push_back(static_cast<uint32_t>(index(seedX, seedY)));
  while (!fillStack_.empty()) {
    const uint32_t top = fillStack_.back();
    fillStack_.pop_back();
    // A pixel may have been filled by another run since it was pushed. A seed that lies on the
    // border colour also ends here, with nothing drawn.
    if (!open(top)) continue;
    const int y = static_cast<int>(top / kScreenWidth);
    const int x = static_cast<int>(top % kScreenWidth);
    // The run is widened both ways up to the border, a visited pixel or the viewport's edge, then
    // filled in one go.
    int left = x;
    while (left > view_.x1 && open(index(left - 1, y))) --left;
    int right = x;
    while (right < view_.x2 && open(index(right + 1, y))) ++right;
    std::memset(base + index(left, y), f, static_cast<size_t>(right - left + 1));
    if constexpr (kTrackVisits) std::memset(visited.data() + index(left, y), 1, static_cast<size_t>(right - left + 1));
    for (const int ny : {y - 1, y + 1}) {
      if (ny < view_.y1 || ny > view_.y2) continue;
      // One pixel is pushed for each open stretch next to the run: with columns 3 to 5 and 8 to 9
      // open, 3 and 8 are pushed. A stretch that reaches beyond the run is widened when its pixel
      // is popped.
      bool inRun = false;
      for (int nx = left; nx <= right; ++nx) {
        const bool isOpen = open(index(nx, ny));
        if (isOpen && !inRun) fillStack_.push_back(static_cast<uint32_t>(index(nx, ny)));
        inRun = isOpen;
      }
    }
  }
}

void Screen::setPalette(int attribute, int colour) {
  if (attribute < 0 || attribute > 15 || colour < 0 || colour > 63) return;
  const auto a = static_cast<size_t>(attribute);
  // The first change since the last takeFrame is latched, so a colour that is soon replaced still
  // appears in one frame. If a colour goes from 1 to 4 to 0 between frames, the next frame shows 4
  // and the one after it 0.
  if (!latchedSet_[a] && palette_[a] != colour) {
    latched_[a] = static_cast<uint8_t>(colour);
    latchedSet_[a] = true;
  }
  palette_[a] = static_cast<uint8_t>(colour);
  // The bit stays set when the attribute gets another colour or a frame is taken; open() clears
  // it.
  if (colour == 0) blackened_ = static_cast<uint16_t>(blackened_ | (1U << a));
}

// Returns true when a latched colour differs from the current palette, that is, when another frame
// is needed to show the final colours. Taking a frame drops the latches, so each call counts as a
// frame shown.
bool Screen::takeFrame(Frame& frame) {
  frame.pixels.assign(pixels_.begin(), pixels_.end());
  bool differs = false;
  for (size_t a = 0; a < 16; ++a) {
    frame.palette[a] = latchedSet_[a] ? latched_[a] : palette_[a];
    differs = differs || frame.palette[a] != palette_[a];
  }
  latchedSet_.fill(false);
  frame.blackened = blackened_;
  return differs;
}

// Blanks the whole screen, not just the viewport; palette, viewport and window stay as they are.
void Screen::clear() {
  std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
  cursorRow_ = 1;
}

void Screen::printLine(std::string_view text) {
  size_t column = 0;
  const auto newLine = [this, &column] {
    column = 0;
    // cursorRow_ counts from 1 and stays at kTextRows once there; the picture then moves up 14
    // pixel rows, graphics included. The source and target overlap, hence memmove.
    if (cursorRow_ < kTextRows) {
      ++cursorRow_;
      return;
    }
    // Scroll the text rows up by one cell.
    std::memmove(pixels_.data(), pixels_.data() + static_cast<size_t>(14) * kScreenWidth,
                 static_cast<size_t>(kScreenHeight - 14) * kScreenWidth);
    std::fill(pixels_.end() - 14 * kScreenWidth, pixels_.end(), uint8_t{0});
  };
  for (const char ch : text) {
    // The wrap waits for a further character, so a text of exactly kTextColumns characters moves
    // down one row, not two.
    if (column == kTextColumns) newLine();
    // The cast keeps bytes from 128 up from becoming negative indexes where char is signed.
    const auto& glyph = kFont8x14[static_cast<unsigned char>(ch)];
    const int x0 = static_cast<int>(column) * 8, y0 = (cursorRow_ - 1) * 14;
    for (int row = 0; row < 14; ++row) {
      for (int bit = 0; bit < 8; ++bit) {
        // The highest bit is the leftmost pixel. Unset bits write 0, so a character replaces
        // whatever was drawn in its cell.
        const bool on = ((glyph[row] >> (7 - bit)) & 1) != 0;
        pixels_[static_cast<size_t>(y0 + row) * kScreenWidth + static_cast<size_t>(x0 + bit)] = on ? 15 : 0;
      }
    }
    ++column;
  }
  newLine();
}

}  // namespace vesmar
