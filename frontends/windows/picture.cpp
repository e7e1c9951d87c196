// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/windows/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vesmar {

// Keeps the latest frame as 32-bit pixels and draws it stretched and centred on a device context.
// set converts a frame into the buffer; paint and paintWindow only read it, so a repaint needs no
// new frame, and before the first set the picture is black.
Picture::Picture() : pixels_(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0) {
  info_.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info_.bmiHeader.biWidth = kScreenWidth;
  info_.bmiHeader.biHeight = -kScreenHeight;  // rows from the top
  info_.bmiHeader.biPlanes = 1;
  info_.bmiHeader.biBitCount = 32;
  info_.bmiHeader.biCompression = BI_RGB;
}

void Picture::set(const Frame& frame, bool calm) {
  table_.convert(frame, CalmPalette(calm).shown(frame), pixels_.data());
}

RECT Picture::box(const RECT& rect) {
  const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
  // The largest 4:3 box that fits, centred; its other side rounded to the nearest pixel.
  LONG bw = w, bh = h;
  // For 1920 x 1080, 5760 >= 4320, so the width becomes 1440 with 240 left at each side; 600 x 800
  // gives a height of 450. The products are 64-bit because LONG could overflow.
  if (static_cast<int64_t>(w) * 3 >= static_cast<int64_t>(h) * 4) {
    // At least 1 pixel, but never wider than the rectangle, so an empty one stays empty.
    bw = std::min<LONG>(w, std::max<LONG>(1, static_cast<LONG>(std::nearbyint(h * 4.0 / 3.0))));
  } else {
    bh = std::min<LONG>(h, std::max<LONG>(1, static_cast<LONG>(std::nearbyint(w * 3.0 / 4.0))));
  }
  RECT b;
  b.left = rect.left + (w - bw) / 2;
  b.top = rect.top + (h - bh) / 2;
  b.right = b.left + bw;
  b.bottom = b.top + bh;
  return b;
}

void Picture::paint(HDC dc, const RECT& rect) const {
  const RECT b = box(rect);
  const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // The top and bottom bars span the full width, the side bars only the box's height, so none
  // overlap and the picture's area is not blackened first.
  const RECT bars[] = {{rect.left, rect.top, rect.right, b.top},
                       {rect.left, b.bottom, rect.right, rect.bottom},
                       {rect.left, b.top, b.left, b.bottom},
                       {b.right, b.top, rect.right, b.bottom}};
  for (const RECT& bar : bars) {
    if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, black);
  }
  if (b.right <= b.left || b.bottom <= b.top) return;
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, b.left, b.top, b.right - b.left, b.bottom - b.top, 0, 0, kScreenWidth, kScreenHeight,
                pixels_.data(), &info_, DIB_RGB_COLORS, SRCCOPY);
}

void Picture::paintWindow(HWND window) const {
  RECT client{};
  GetClientRect(window, &client);
  if (HDC dc = GetDC(window)) {
    paint(dc, client);
    ReleaseDC(window, dc);
  }
}

}  // namespace vesmar
