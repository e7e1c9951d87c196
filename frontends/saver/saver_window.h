#pragma once
// The saver's window side, with plain Xlib: a window that someone else made, the display
// colours as its visual takes them, and the picture (picture.h) kept in an image of the
// window's format and sent where it changed.
#include <X11/Xlib.h>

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
  std::vector<uint32_t> pixels_;  // the picture, w x h values of the visual
  XImage* image_ = nullptr;
  bool direct_ = false;  // the image's data is pixels_ itself (32 bits a pixel, our byte order)
  bool wholeDue_ = true;
};

}  // namespace vesmar
