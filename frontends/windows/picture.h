// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The show's screen as a Windows window shows it: 640 x 350 pixels in a device-independent
// bitmap, stretched to 4:3 and letterboxed in black in whatever shape the window has.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

#include "frontends/kit/calm.h"
#include "frontends/kit/pixels.h"
#include "services/screen.h"

namespace vesmar {

class Picture {
 public:
  Picture();

  // The frame to show from now on, through calm mode's palette when it is on.
  void set(const Frame& frame, bool calm);
  // Draws it into `rect` of `dc`: the 4:3 box in the middle, black around it.
  void paint(HDC dc, const RECT& rect) const;
  // Into the whole client area of `window`.
  void paintWindow(HWND window) const;

  // The 4:3 box within a rectangle.
  static RECT box(const RECT& rect);

 private:
  PixelTable table_{PixelFormat::Xrgb8888};
  BITMAPINFO info_{};
  std::vector<uint32_t> pixels_;
};

}  // namespace vesmar
