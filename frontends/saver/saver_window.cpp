// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/saver/saver_window.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <bit>
#include <cstdlib>

#include "frontends/kit/pixels.h"

namespace vesmar {

namespace {

// Set while the server is asked to take our shared memory: its refusal (a server elsewhere, or
// one that may not see our memory) is an answer, not an error that ends the program.
std::atomic<bool> gAskingToShare{false};
// Set by onShareError() and read by makeSharedImage() once XSync has brought in any error.
std::atomic<bool> gShareRefused{false};
// The handler that was in place before the attempt to share; it is put back afterwards.
XErrorHandler gOuterHandler = nullptr;

int onShareError(Display* display, XErrorEvent* error) {
  if (gAskingToShare.load()) {
    gShareRefused.store(true);
    return 0;
  }
  return gOuterHandler != nullptr ? gOuterHandler(display, error) : 0;
}

}  // namespace

// A TrueColor or DirectColor visual needs no request to the server, as the pixel values follow
// from its colour masks. Other visuals have each of the 64 colours allocated in the window's
// colormap.
std::array<uint32_t, 64> allocateColours(Display* display, Visual* visual, Colormap colormap) {
  std::array<uint32_t, 64> colours{};
  if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
    const PixelTable table =
        PixelTable::fromMasks(static_cast<uint32_t>(visual->red_mask), static_cast<uint32_t>(visual->green_mask),
                              static_cast<uint32_t>(visual->blue_mask), 4);
    for (int c = 0; c < 64; ++c) colours[static_cast<size_t>(c)] = table.colour(c);
    return colours;
  }
  const int screen = DefaultScreen(display);
  for (int c = 0; c < 64; ++c) {
    const uint32_t rgb = egaRgb(c);
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    XColor colour{};
    // Multiplying by 257 widens 8 bits to X's 16 with full white kept full: 255 becomes 65535, and
    // 170 becomes 43690.
    colour.red = static_cast<unsigned short>(r * 257);
    colour.green = static_cast<unsigned short>(g * 257);
    colour.blue = static_cast<unsigned short>(b * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    // When the colormap has no room, the colour turns white or black by the sum of its parts: 85 +
    // 255 + 85 = 425 gives white, 170 + 0 + 0 gives black.
    colours[static_cast<size_t>(c)] = static_cast<uint32_t>(XAllocColor(display, colormap, &colour) != 0 ? colour.pixel
                                                            : r + g + b > 384 ? WhitePixel(display, screen)
                                                                              : BlackPixel(display, screen));
  }
  return colours;
}

SaverWindow::~SaverWindow() {
  dropImage();
  if (gc_ != nullptr) XFreeGC(display_, gc_);
}

// Must succeed before draw() can show anything. Visual, depth and colormap are read from the
// window, since images put into it have to match them.
bool SaverWindow::open(std::string& error) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
    error = "cannot read the window's attributes";
    return false;
  }
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  colours_ = allocateColours(display_, visual_, attributes.colormap);
  // The structure events report a new size or the window's end, and the exposures report lost
  // contents; handleEvents() acts on them.
  XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  // Waits for the server, so that an error about the window arrives before open() returns, while
  // onXError() still takes it for a window that cannot be drawn on.
  XSync(display_, False);
  return resize(attributes.width, attributes.height, error);
}

bool SaverWindow::resize(int width, int height, std::string& error) {
  width = std::max(1, width);
  height = std::max(1, height);
  // ConfigureNotify also comes when a window only moves, and then the image is kept. A missing
  // image is made again even at the same size.
  if (width == width_ && height == height_ && image_ != nullptr) return true;
  width_ = width;
  height_ = height;
  picture_ = fitPicture(width_, height_);
  xs_ = AxisMap::make(picture_.w, kScreenWidth);
  ys_ = AxisMap::make(picture_.h, kScreenHeight);
  // The old image goes first, because shm_, pixels_ and the two flags describe a single image.
  dropImage();
  if (!makeSharedImage() && !makeImage(error)) return false;
  wholeDue_ = true;
  return true;
}

// The image in memory shared with the server, 32 bits a pixel in our byte order; false (and
// nothing made) where the server has no MIT-SHM, refuses it, or would take another format.
bool SaverWindow::makeSharedImage() {
  // Each failure past this line clears sharing_, so later resizes go straight to makeImage().
  if (!sharing_ || XShmQueryExtension(display_) == False) return false;
  const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                           static_cast<unsigned>(picture_.w), static_cast<unsigned>(picture_.h));
  // scaleInto() writes 32-bit values in rows of picture_.w, so the image must have that pixel
  // size, our byte order and no padding: 1440 pixels must take exactly 5760 bytes.
  if (image_ == nullptr || image_->bits_per_pixel != 32 || image_->byte_order != native ||
      image_->bytes_per_line != picture_.w * 4) {
    if (image_ != nullptr) XDestroyImage(image_);
    image_ = nullptr;
    sharing_ = false;
    return false;
  }
  const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(picture_.h);
  shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  // shmat() reports failure as -1, not null; using the same value for a failed shmget() lets one
  // test cover both.
  void* memory = shm_.shmid >= 0 ? shmat(shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  if (memory == reinterpret_cast<void*>(-1)) {
    if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
    XDestroyImage(image_);
    image_ = nullptr;
    sharing_ = false;
    return false;
  }
  shm_.shmaddr = image_->data = static_cast<char*>(memory);
  shm_.readOnly = False;
  // The flag is cleared and the handler set before the request goes out. XShmAttach gets no reply,
  // so only the XSync after it makes sure that a refusal has come in before the old handler
  // returns.
  gShareRefused.store(false);
  gAskingToShare.store(true);
  gOuterHandler = XSetErrorHandler(onShareError);
  XShmAttach(display_, &shm_);
  XSync(display_, False);
  XSetErrorHandler(gOuterHandler);
  gAskingToShare.store(false);
  // Gone once both sides have let go of it, however the program ends.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (gShareRefused.load()) {
    shmdt(shm_.shmaddr);
    // The memory was mapped, not allocated, so XDestroyImage must not free it.
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    sharing_ = false;
    return false;
  }
  // A shared image passed the format test above, so put() can send it without conversion.
  shared_ = direct_ = true;
  pixels_ = reinterpret_cast<uint32_t*>(image_->data);
  std::fill_n(pixels_, static_cast<size_t>(picture_.w) * static_cast<size_t>(picture_.h), 0U);
  return true;
}

// An image sent through the connection: straight from own_ where the server takes 32-bit pixels
// in our byte order, else of its own format, filled pixel by pixel from own_.
bool SaverWindow::makeImage(std::string& error) {
  // The frame is scaled into own_ whatever the server's format is, always in rows of picture_.w.
  own_.assign(static_cast<size_t>(picture_.w) * static_cast<size_t>(picture_.h), 0);
  pixels_ = own_.data();
  image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                        static_cast<unsigned>(picture_.w), static_cast<unsigned>(picture_.h), 32, 0);
  if (image_ == nullptr) {
    error = "cannot make a picture of " + std::to_string(picture_.w) + "x" + std::to_string(picture_.h);
    return false;
  }
  const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  // If any of these differs, the image gets its own buffer and put() converts into it.
  direct_ = image_->bits_per_pixel == 32 && image_->byte_order == native && image_->bytes_per_line == picture_.w * 4;
  if (direct_) {
    image_->data = reinterpret_cast<char*>(own_.data());
  } else {
    // XDestroyImage frees this buffer with free(), so it has to come from the malloc family.
    image_->data =
        static_cast<char*>(calloc(static_cast<size_t>(image_->bytes_per_line), static_cast<size_t>(picture_.h)));
    if (image_->data == nullptr) {
      dropImage();
      error = "no memory for a picture of " + std::to_string(picture_.w) + "x" + std::to_string(picture_.h);
      return false;
    }
  }
  return true;
}

void SaverWindow::dropImage() {
  if (image_ == nullptr) return;
  if (shared_) {
    // The server lets go of the memory, after any picture requests still queued before this one,
    // and only then is it unmapped here.
    XShmDetach(display_, &shm_);
    XSync(display_, False);
    shmdt(shm_.shmaddr);
    image_->data = nullptr;
  } else if (direct_) {
    image_->data = nullptr;  // own_ is ours; XDestroyImage frees any other data
  }
  XDestroyImage(image_);
  image_ = nullptr;
  pixels_ = nullptr;
  // makeImage() never clears shared_ itself, so a fallback from sharing relies on this reset.
  shared_ = direct_ = false;
}

// The second bar takes whatever is left, so it absorbs an odd pixel. In a 1920 x 1080 window the
// bars cover columns 0 to 239 and 1680 to 1919.
void SaverWindow::bars() {
  XSetForeground(display_, gc_, colours_[0]);
  const PixelRect& p = picture_;
  if (p.x > 0) {
    XFillRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(p.x), static_cast<unsigned>(height_));
    XFillRectangle(display_, window_, gc_, p.x + p.w, 0, static_cast<unsigned>(width_ - p.x - p.w),
                   static_cast<unsigned>(height_));
  }
  if (p.y > 0) {
    XFillRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(p.y));
    XFillRectangle(display_, window_, gc_, 0, p.y + p.h, static_cast<unsigned>(width_),
                   static_cast<unsigned>(height_ - p.y - p.h));
  }
}

// `r` is in picture coordinates; the picture's corner is added only for the place in the window.
void SaverWindow::put(const PixelRect& r) {
  if (r.empty()) return;
  if (!direct_) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        XPutPixel(image_, x, y,
                  pixels_[static_cast<size_t>(y) * static_cast<size_t>(picture_.w) + static_cast<size_t>(x)]);
      }
    }
  }
  if (shared_) {
    XShmPutImage(display_, window_, gc_, image_, r.x, r.y, picture_.x + r.x, picture_.y + r.y,
                 static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), False);
  } else {
    XPutImage(display_, window_, gc_, image_, r.x, r.y, picture_.x + r.x, picture_.y + r.y, static_cast<unsigned>(r.w),
              static_cast<unsigned>(r.h));
  }
}

void SaverWindow::draw(const Frame& frame, const Palette& palette) {
  if (image_ == nullptr) return;
  // Forgetting what is shown makes changes() return every tile row, so the picture is sent whole
  // along with the bars.
  if (wholeDue_) {
    wholeDue_ = false;
    shown_.forget();
    bars();
  }
  const std::vector<TileRun> runs = shown_.changes(frame, palette);
  if (runs.empty()) return;
  std::array<uint32_t, 16> colours{};
  // The same six bits that changes() compares, so a colour that differs here is one it has
  // noticed.
  for (size_t a = 0; a < colours.size(); ++a) colours[a] = colours_[palette[a] & 63];
  for (const TileRun& run : runs) {
    const PixelRect rect = pictureRectOf(run, xs_, ys_);
    scaleInto(frame, colours, xs_, ys_, rect, pixels_, static_cast<size_t>(picture_.w));
    put(rect);
  }
  // Recorded only after the loop, once the runs have been scaled and sent.
  shown_.shown(frame, palette, runs);
  // The server reads shared memory when it gets to the request: the next frame may write it
  // only once it has.
  if (shared_) {
    XSync(display_, False);
  } else {
    XFlush(display_);
  }
}

}  // namespace vesmar
