// The screensaver mode: the show's thread plays show after show (ShowLoop) on the real clock,
// and the main thread draws the screen into a window it did not make, with plain Xlib. Only
// what changed since the last frame is scaled and sent, at most once a display frame.
#include "frontends/sdl/saver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontends/kit/calm.h"
#include "frontends/kit/pixels.h"
#include "frontends/kit/programs.h"
#include "frontends/kit/real_time_port.h"
#include "frontends/kit/show_loop.h"

namespace vesmar {

bool parseWindowId(const std::string& text, uint64_t& id) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
  // X resource ids have 29 bits; 0 is no window.
  if (ec != std::errc{} || end != last || first == last || value == 0 || value > 0x1FFFFFFFU) return false;
  id = value;
  return true;
}

namespace {

constexpr const char* kProgram = kWindowProgram;
constexpr double kFrameInterval = 1.0 / 60.0;
// The screen is compared with the last frame in tiles; runs of changed tiles in a row of
// tiles are sent as one rectangle each.
constexpr int kTileWidth = 32;
constexpr int kTileHeight = 25;
constexpr int kTilesAcross = kScreenWidth / kTileWidth;
constexpr int kTilesDown = kScreenHeight / kTileHeight;
static_assert(kTilesAcross * kTileWidth == kScreenWidth && kTilesDown * kTileHeight == kScreenHeight);

// Set once the window has been found: from then on an error about it means it is gone.
std::atomic<bool> gStarted{false};
uint64_t gWindowId = 0;

// A saver is asked to go by SIGTERM and must go at once, whatever its threads are doing;
// nothing is left to save.
extern "C" void endNow(int) { _exit(0); }

// The window can be destroyed before the signal comes (xscreensaver does that): every error
// about it then ends the program at once, where Xlib's own handler would print and exit and a
// toolkit's could wait on locks.
int onXError(Display* display, XErrorEvent* error) {
  if (!gStarted.load()) {
    std::fprintf(stderr, "%s: no window 0x%llx to draw on\n", kProgram, static_cast<unsigned long long>(gWindowId));
    _exit(1);
  }
  if (error->error_code == BadWindow || error->error_code == BadDrawable) _exit(0);
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "%s: the X server refused a request (%s)\n", kProgram, text);
  _exit(1);
}

// The display went away (the session ended).
int onXIOError(Display*) { _exit(0); }

// The port: RealTimePort's real clock, the screen under a lock, and a pipe that wakes the main
// thread when the screen changes. The speaker stays silent; the tones still pace the show.
class SaverPort final : public RealTimePort {
 public:
  explicit SaverPort(int wakeFd) : wakeFd_(wakeFd) {}

  void lockScreen() override { screen_.lock(); }
  void unlockScreen() override { screen_.unlock(); }
  void screenChanged() override {
    if (!dirty_.exchange(true)) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = write(wakeFd_, &byte, 1);
    }
  }

  std::mutex& screen() { return screen_; }
  void clean() { dirty_.store(false); }

 private:
  const int wakeFd_;
  std::mutex screen_;
  std::atomic<bool> dirty_{false};
};

// The window's side: the 640 x 350 screen as X pixel values, and its picture at 4:3 in the
// middle of the window, scaled nearest-neighbour, with black bars around it.
class SaverWindow {
 public:
  SaverWindow(Display* display, Window window) : display_(display), window_(window) {}
  SaverWindow(const SaverWindow&) = delete;
  SaverWindow& operator=(const SaverWindow&) = delete;
  ~SaverWindow() { dropImage(); }

  void open() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    makeColours(attributes.colormap);
    // Size changes and exposures only; the input belongs to whoever made the window.
    XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSync(display_, False);
    resize(attributes.width, attributes.height);
  }

  void resize(int width, int height) {
    if (width == width_ && height == height_ && image_ != nullptr) return;
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    // The largest 4:3 picture that fits, centred.
    if (static_cast<int64_t>(width_) * 3 >= static_cast<int64_t>(height_) * 4) {
      h_ = height_;
      w_ = std::clamp(static_cast<int>(std::lrint(height_ * 4.0 / 3.0)), 1, width_);
    } else {
      w_ = width_;
      h_ = std::clamp(static_cast<int>(std::lrint(width_ * 3.0 / 4.0)), 1, height_);
    }
    x_ = (width_ - w_) / 2;
    y_ = (height_ - h_) / 2;
    mapAxis(w_, kScreenWidth, sourceX_, firstX_);
    mapAxis(h_, kScreenHeight, sourceY_, firstY_);
    dropImage();
    image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(w_), static_cast<unsigned>(h_), 32, 0);
    if (image_ == nullptr) {
      std::fprintf(stderr, "%s: cannot make a picture of %dx%d\n", kProgram, w_, h_);
      _exit(1);
    }
    buffer_.assign(static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(h_), 0);
    image_->data = reinterpret_cast<char*>(buffer_.data());
    const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    bytes_ = (image_->byte_order == native && (image_->bits_per_pixel == 32 || image_->bits_per_pixel == 16))
                 ? image_->bits_per_pixel / 8
                 : 0;
    wholeDue_ = true;
  }

  // The screen as the next frame shows it, through `palette`.
  void setFrame(const Frame& frame, const Palette& palette) {
    PixelTable(colours_, 4).convert(frame, palette, next_.data());
  }

  // Sends what changed since the last draw (everything after a resize or an exposure).
  void draw() {
    if (wholeDue_) {
      wholeDue_ = false;
      bars();
      put(0, 0, kTilesAcross, kTilesDown);
    } else {
      for (int ty = 0; ty < kTilesDown; ++ty) {
        int run = -1;
        for (int tx = 0; tx <= kTilesAcross; ++tx) {
          const bool changed = tx < kTilesAcross && tileChanged(tx, ty);
          if (changed && run < 0) run = tx;
          if (!changed && run >= 0) {
            put(run, ty, tx, ty + 1);
            run = -1;
          }
        }
      }
    }
    XFlush(display_);
  }

  void exposed() { wholeDue_ = true; }
  bool wholeDue() const { return wholeDue_; }

 private:
  // For every picture column (row) the screen column it shows, sampled at its middle, and for
  // every screen column the first picture column showing it or a later one.
  static void mapAxis(int size, int screen, std::vector<int>& source, std::vector<int>& first) {
    source.resize(static_cast<size_t>(size));
    for (int d = 0; d < size; ++d) {
      source[static_cast<size_t>(d)] = static_cast<int>((2 * static_cast<int64_t>(d) + 1) * screen / (2 * static_cast<int64_t>(size)));
    }
    first.assign(static_cast<size_t>(screen) + 1, size);
    for (int d = size - 1; d >= 0; --d) first[static_cast<size_t>(source[static_cast<size_t>(d)])] = d;
    for (int s = screen - 1; s >= 0; --s) first[static_cast<size_t>(s)] = std::min(first[static_cast<size_t>(s)], first[static_cast<size_t>(s) + 1]);
  }

  void makeColours(Colormap colormap) {
    const PixelTable trueColour =
        PixelTable::fromMasks(static_cast<uint32_t>(visual_->red_mask), static_cast<uint32_t>(visual_->green_mask),
                              static_cast<uint32_t>(visual_->blue_mask), 4);
    for (int c = 0; c < 64; ++c) {
      const uint32_t rgb = egaRgb(c);
      const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      if (visual_->c_class == TrueColor || visual_->c_class == DirectColor) {
        colours_[static_cast<size_t>(c)] = trueColour.colour(c);
      } else {
        XColor colour{};
        colour.red = static_cast<unsigned short>(r * 257);
        colour.green = static_cast<unsigned short>(g * 257);
        colour.blue = static_cast<unsigned short>(b * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        const int screen = DefaultScreen(display_);
        colours_[static_cast<size_t>(c)] = static_cast<uint32_t>(
            XAllocColor(display_, colormap, &colour) != 0 ? colour.pixel
            : r + g + b > 384                             ? WhitePixel(display_, screen)
                                                          : BlackPixel(display_, screen));
      }
    }
  }

  void dropImage() {
    if (image_ == nullptr) return;
    image_->data = nullptr;  // the buffer is ours
    XDestroyImage(image_);
    image_ = nullptr;
  }

  void bars() {
    XSetForeground(display_, gc_, colours_[0]);
    if (x_ > 0) {
      XFillRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(x_), static_cast<unsigned>(height_));
      XFillRectangle(display_, window_, gc_, x_ + w_, 0, static_cast<unsigned>(width_ - x_ - w_),
                     static_cast<unsigned>(height_));
    }
    if (y_ > 0) {
      XFillRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(y_));
      XFillRectangle(display_, window_, gc_, 0, y_ + h_, static_cast<unsigned>(width_),
                     static_cast<unsigned>(height_ - y_ - h_));
    }
  }

  bool tileChanged(int tx, int ty) const {
    const size_t x = static_cast<size_t>(tx) * kTileWidth;
    for (int y = ty * kTileHeight; y < (ty + 1) * kTileHeight; ++y) {
      const size_t at = static_cast<size_t>(y) * kScreenWidth + x;
      if (std::memcmp(&next_[at], &shown_[at], kTileWidth * sizeof(uint32_t)) != 0) return true;
    }
    return false;
  }

  // Scales tiles [tx0, tx1) x [ty0, ty1) into the picture, sends them and remembers them shown.
  void put(int tx0, int ty0, int tx1, int ty1) {
    const int sx0 = tx0 * kTileWidth, sx1 = tx1 * kTileWidth, sy0 = ty0 * kTileHeight, sy1 = ty1 * kTileHeight;
    for (int y = sy0; y < sy1; ++y) {
      const size_t at = static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(sx0);
      std::memcpy(&shown_[at], &next_[at], static_cast<size_t>(sx1 - sx0) * sizeof(uint32_t));
    }
    const int dx0 = firstX_[static_cast<size_t>(sx0)], dx1 = firstX_[static_cast<size_t>(sx1)];
    const int dy0 = firstY_[static_cast<size_t>(sy0)], dy1 = firstY_[static_cast<size_t>(sy1)];
    if (dx0 >= dx1 || dy0 >= dy1) return;
    const size_t pitch = static_cast<size_t>(image_->bytes_per_line);
    const size_t bytes = static_cast<size_t>(bytes_);
    for (int dy = dy0; dy < dy1; ++dy) {
      const int sy = sourceY_[static_cast<size_t>(dy)];
      uint8_t* row = buffer_.data() + static_cast<size_t>(dy) * pitch;
      if (bytes != 0 && dy > dy0 && sy == sourceY_[static_cast<size_t>(dy) - 1]) {
        std::memcpy(row + static_cast<size_t>(dx0) * bytes, row - pitch + static_cast<size_t>(dx0) * bytes,
                    static_cast<size_t>(dx1 - dx0) * bytes);
        continue;
      }
      const uint32_t* source = next_.data() + static_cast<size_t>(sy) * kScreenWidth;
      if (bytes == 4) {
        for (int dx = dx0; dx < dx1; ++dx) {
          const uint32_t v = source[sourceX_[static_cast<size_t>(dx)]];
          std::memcpy(row + static_cast<size_t>(dx) * 4, &v, 4);
        }
      } else if (bytes == 2) {
        for (int dx = dx0; dx < dx1; ++dx) {
          const auto v = static_cast<uint16_t>(source[sourceX_[static_cast<size_t>(dx)]]);
          std::memcpy(row + static_cast<size_t>(dx) * 2, &v, 2);
        }
      } else {
        for (int dx = dx0; dx < dx1; ++dx) XPutPixel(image_, dx, dy, source[sourceX_[static_cast<size_t>(dx)]]);
      }
    }
    XPutImage(display_, window_, gc_, image_, dx0, dy0, x_ + dx0, y_ + dy0, static_cast<unsigned>(dx1 - dx0),
              static_cast<unsigned>(dy1 - dy0));
  }

  Display* const display_;
  const Window window_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  std::array<uint32_t, 64> colours_{};
  int width_ = 0, height_ = 0;  // the window
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;  // the picture in it
  std::vector<int> sourceX_, sourceY_, firstX_, firstY_;
  XImage* image_ = nullptr;
  std::vector<uint8_t> buffer_;
  int bytes_ = 0;  // bytes per pixel written directly; 0: through XPutPixel
  std::vector<uint32_t> next_ = std::vector<uint32_t>(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  std::vector<uint32_t> shown_ = std::vector<uint32_t>(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  bool wholeDue_ = true;
};

void reportEnd(const ShowLoop::End& end) {
  if (end.outcome.kind != ShowOutcome::Kind::DataFileFailed) return;
  // Said once: xscreensaver keeps what a hack writes in its log.
  static bool said = false;
  if (said) return;
  said = true;
  std::fputs(outcomeReport(kProgram, end.outcome).c_str(), stderr);
  std::fprintf(stderr, "%s: the screensaver tries again every minute\n", kProgram);
}

}  // namespace

int runSaver(const SaverSetup& setup) {
  // Signals end the program at once, in whatever thread they land.
  struct sigaction action{};
  action.sa_handler = endNow;
  sigemptyset(&action.sa_mask);
  sigset_t ending;
  sigemptyset(&ending);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(sig, &action, nullptr);
    sigaddset(&ending, sig);
  }
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);

  uint64_t id = 0;
  if (setup.window) {
    id = *setup.window;
  } else if (const char* env = std::getenv("XSCREENSAVER_WINDOW"); env != nullptr && *env != '\0') {
    if (!parseWindowId(env, id)) {
      std::fprintf(stderr, "%s: XSCREENSAVER_WINDOW is not a window id: %s\n", kProgram, env);
      return 1;
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot open the display %s\n", kProgram, name != nullptr ? name : "(DISPLAY is not set)");
    return 1;
  }
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIOError);
  const Window window = id != 0 ? static_cast<Window>(id) : RootWindow(display, DefaultScreen(display));
  gWindowId = window;

  SaverWindow picture(display, window);
  picture.open();
  gStarted.store(true);

  int wake[2] = {-1, -1};
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror(kProgram);
    return 1;
  }
  SaverPort port(wake[1]);
  ShowLoop loop(port);
  loop.onEnd = reportEnd;
  std::thread([&loop] {
    // The loop never ends by itself: only an error ends it.
    std::fputs(outcomeReport(kProgram, loop.run()).c_str(), stderr);
    _exit(1);
  }).detach();

  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameInterval));
  CalmPalette calm(setup.calm);
  Frame frame;
  bool wantFrame = true;
  Clock::time_point lastFrame{};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window == window) {
        picture.resize(event.xconfigure.width, event.xconfigure.height);
      } else if (event.type == Expose && event.xexpose.count == 0) {
        picture.exposed();
      } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
        _exit(0);
      }
    }
    if (wantFrame && Clock::now() - lastFrame >= interval) {
      bool followUp = false;
      {
        std::lock_guard lock(port.screen());
        port.clean();
        followUp = loop.takeFrame(frame);
      }
      picture.setFrame(frame, calm.shown(frame));
      picture.draw();
      lastFrame = Clock::now();
      wantFrame = followUp;
    } else if (picture.wholeDue()) {
      picture.draw();
    }
    int timeout = -1;
    if (wantFrame) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastFrame + interval - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 1000));
    }
    if (XPending(display) > 0) continue;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (read(wake[0], drain, sizeof drain) > 0) {
      }
      wantFrame = true;
    }
  }
}

}  // namespace vesmar
