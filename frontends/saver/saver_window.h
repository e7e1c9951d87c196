// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The saver's window side, with plain Xlib: a window that someone else made, the display
// colours as its visual takes them, and the picture (picture.h) kept in an image of the
// window's format and sent where it changed. Where the X server shares memory with us (MIT-SHM,
// a local server), the image is in that memory and the server copies from it: no picture
// passes through the connection.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/saver/picture.h"
#include "services/screen.h"

namespace vesmar {

// The 64 display colours as pixel values of `visual`: true colour from its masks, else
// allocated in `colormap` (black or white where none is left).
std::array<uint32_t, 64> allocateColours(Display* display, Visual* visual, Colormap colormap);

class SaverWindow {
 public:
  SaverWindow(Display* display, Window window) : display_(display), window_(window) {}
  SaverWindow(const SaverWindow&) = delete;
  SaverWindow& operator=(const SaverWindow&) = delete;
  ~SaverWindow();

  // Takes the window's visual, colours and size and asks for its size changes and exposures
  // (its input belongs to whoever made it). False, with `error` said, when it cannot be drawn.
  bool open(std::string& error);
  // The window's new size; false, with `error` said, when no picture can be made for it.
  bool resize(int width, int height, std::string& error);
  // All of it to be sent again at the next draw (the window was exposed).
  void exposed() { wholeDue_ = true; }
  bool wholeDue() const { return wholeDue_; }

  // Sends what of `frame`, shown through `palette`, differs from what the window shows
  // (everything, bars included, after a resize or an exposure).
  void draw(const Frame& frame, const Palette& palette);

 private:
  bool makeSharedImage();
  bool makeImage(std::string& error);
  void dropImage();
  void bars();
  void put(const PixelRect& rect);

  Display* const display_;
  const Window window_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  std::array<uint32_t, 64> colours_{};
  int width_ = 0, height_ = 0;  // the window
  PixelRect picture_;           // the picture in it
  AxisMap xs_, ys_;
  ShownScreen shown_;
  // The picture, w x h values of the visual: the image's own data where it has 32 bits a pixel
  // in our byte order (its shared memory, or own_), else own_ copied into it pixel by pixel.
  uint32_t* pixels_ = nullptr;
  std::vector<uint32_t> own_;
  XImage* image_ = nullptr;
  bool direct_ = false;
  bool sharing_ = true;  // false once the server refused shared memory
  XShmSegmentInfo shm_{};
  bool shared_ = false;  // image_ is in shared memory
  bool wholeDue_ = true;
};

}  // namespace vesmar
