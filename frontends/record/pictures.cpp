// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/record/pictures.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "frontends/kit/pixels.h"

namespace vesmar::record {
namespace {

// What a failed write left in errno, or the writer's own words.
std::string writeError(const char* otherwise) { return errno != 0 ? std::strerror(errno) : otherwise; }

// The flush pushes out what stdio still buffers, so a full disk shows here, and ferror catches
// earlier writes whose result nobody looked at, such as the WAV header. Both writers clear errno
// first, so that writeError cannot report a stale one.
bool finished(std::FILE* file, std::string& error) {
  if (std::fflush(file) == 0 && std::ferror(file) == 0) return true;
  if (error.empty()) error = writeError("the file could not be written");
  return false;
}

// The transparent entry of the GIF colour table, after the 64 display colours.
constexpr int kTransparent = 64;
// A GIF colour table holds a power of two of entries; the 65 in use need 128, and the rest stay
// black.
constexpr int kGifColours = 128;
constexpr int kMaxDelay = 65535;  // centiseconds in one frame's delay field

GifFileType* handle(void* gif) { return static_cast<GifFileType*>(gif); }

std::string gifError(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error " + std::to_string(code);
}

}  // namespace

bool writePng(std::FILE* file, const uint8_t* pixels, const Palette& palette, std::string& error) {
  errno = 0;
  // The library's complaints end the write quietly: the caller says what failed.
  png_structp png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // One test covers both failures, as destroying a null write struct does nothing.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start the PNG writer";
    return false;
  }
  // Any libpng error below jumps back here with a nonzero value. The jump runs no destructors, so
  // nothing that needs one may be alive across the calls that follow.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = writeError("the PNG could not be written");
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The attributes themselves are the pixels; the palette's colours their table.
  const std::array<uint32_t, 16> rgb = PixelTable(PixelFormat::Xrgb8888).attributes(palette);
  std::array<png_color, 16> colours{};
  for (size_t a = 0; a < colours.size(); ++a) {
    // Red lies in bits 16 to 23 and the casts keep the low byte: 0x00FFAA55 gives FF, AA, 55.
    colours[a] = {static_cast<png_byte>(rgb[a] >> 16), static_cast<png_byte>(rgb[a] >> 8),
                  static_cast<png_byte>(rgb[a])};
  }
  png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y) {
    png_write_row(png, pixels + static_cast<size_t>(y) * kScreenWidth);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return finished(file, error);
}

bool writeWav(std::FILE* file, Speaker& speaker, int64_t count, std::string& error) {
  errno = 0;
  const uint64_t dataBytes = static_cast<uint64_t>(std::max<int64_t>(count, 0)) * 2;
  // The RIFF size is a 32-bit count of the 36 header bytes after it plus the data. The check comes
  // before the first write, so a refused recording leaves the file untouched.
  if (dataBytes > 0xFFFFFFFFULL - 36) {
    error = "too long for a WAV file";
    return false;
  }
  const auto rate = static_cast<uint32_t>(speaker.sampleRate());
  std::array<uint8_t, 44> header{};
  size_t at = 0;
  const auto text = [&](const char* s) {
    std::memcpy(header.data() + at, s, 4);
    at += 4;
  };
  // Appends the low byte first: le(16, 4) gives 10 00 00 00. Both helpers move `at`, so the calls
  // below must keep the order of the header's fields and add up to its 44 bytes.
  const auto le = [&](uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) header[at++] = static_cast<uint8_t>(v >> (8 * b));
  };
  text("RIFF");
  le(static_cast<uint32_t>(36 + dataBytes), 4);
  text("WAVE");
  text("fmt ");
  le(16, 4);
  le(1, 2);  // PCM
  le(1, 2);  // mono
  le(rate, 4);
  // Bytes a second, bytes a sample and bits a sample, for one channel of two bytes.
  le(rate * 2, 4);
  le(2, 2);
  le(16, 2);
  text("data");
  le(static_cast<uint32_t>(dataBytes), 4);
  std::fwrite(header.data(), 1, header.size(), file);

  constexpr size_t kBlock = 8192;
  std::vector<float> samples(kBlock);
  std::vector<uint8_t> bytes(kBlock * 2);
  // Blocks are rendered in timeline order, the last one shorter: 20000 samples go out as 8192,
  // 8192 and 3616. A count of zero or less leaves a header alone.
  for (int64_t first = 0; first < count; first += static_cast<int64_t>(kBlock)) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kBlock), count - first));
    speaker.render(first, samples.data(), n);
    for (size_t i = 0; i < n; ++i) {
      // As unsigned, a negative sample keeps its two's complement bits: -32767 becomes 0x8001,
      // written as 01 80.
      const auto s = static_cast<uint16_t>(pcmSample(samples[i]));
      bytes[2 * i] = static_cast<uint8_t>(s);
      bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
    // A short write sets the stream's error flag, which finished() turns into the failure.
    if (std::fwrite(bytes.data(), 1, 2 * n, file) != 2 * n) break;
  }
  return finished(file, error);
}

// Closes a recording that was abandoned or whose open() failed halfway, and its descriptor with
// it. After finish() the handle is null and nothing is closed twice.
GifRecorder::~GifRecorder() {
  if (gif_ != nullptr) {
    int code = 0;
    EGifCloseFile(handle(gif_), &code);
  }
}

bool GifRecorder::open(int fd, std::string& error) {
  int code = 0;
  GifFileType* gif = EGifOpenFileHandle(fd, &code);
  if (gif == nullptr) {
    ::close(fd);
    error = gifError(code);
    return false;
  }
  gif_ = gif;
  fd_ = fd;
  // Selects GIF89a, which the extensions below belong to; it must come before the screen
  // descriptor, which writes the file's signature.
  EGifSetGifVersion(gif, true);
  std::array<GifColorType, kGifColours> colours{};
  const PixelTable display(PixelFormat::Xrgb8888);
  for (int c = 0; c < 64; ++c) {
    const uint32_t rgb = display.colour(c);
    colours[static_cast<size_t>(c)] = {static_cast<GifByteType>(rgb >> 16), static_cast<GifByteType>(rgb >> 8),
                                       static_cast<GifByteType>(rgb)};
  }
  ColorMapObject* map = GifMakeMapObject(kGifColours, colours.data());
  const bool ok = map != nullptr && EGifPutScreenDesc(gif, kScreenWidth, kScreenHeight, 8, 0, map) == GIF_OK;
  // The library keeps a copy of its own, and freeing a null map does nothing, so this is right on
  // either outcome.
  GifFreeMapObject(map);
  // Play in a loop.
  static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // Sub-block 1, then a 16-bit repeat count of 0, low byte first: no end to the repeats.
  static const GifByteType kLoopForever[] = {1, 0, 0};
  if (!ok || EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif, sizeof kLoopName, kLoopName) != GIF_OK ||
      EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) != GIF_OK ||
      EGifPutExtensionTrailer(gif) != GIF_OK) {
    error = gifError(gif->Error);
    return false;
  }
  // These sizes hold for the whole recording: sample() sizes its buffer by pending_, and row_ fits
  // the widest rectangle. No frame can be taken before this.
  pending_.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  shown_ = pending_;
  row_.resize(kScreenWidth);
  return true;
}

uint64_t GifRecorder::bytesWritten() const {
  if (gif_ == nullptr) return 0;
  // The descriptor's position leaves out what the library's stdio stream still buffers. On a pipe
  // lseek fails, which counts as 0.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at > 0 ? static_cast<uint64_t>(at) : 0;
}

void GifRecorder::advance(Screen& screen, double from, double to) {
  // Frame times index / fps in [from, to) show the screen as the clock leaves them.
  (void)from;  // every frame time before `from` was taken by the advances before
  while (static_cast<double>(next_) / fps_ < to) sample(screen);
}

void GifRecorder::sample(Screen& screen) {
  screen.takeFrame(frame_);
  // Each pixel the display colour it shows: the GIF's colour table is the 64 colours.
  std::vector<uint8_t>& colours = scratch_;
  colours.resize(pending_.size());
  PixelTable(PixelFormat::Colour8).convert(frame_, calm_.shown(frame_), colours.data());
  const bool same = havePending_ && colours == pending_;
  if (!same) {
    // The waiting frame goes out before the swap, since emit() reads pending_ and pendingStart_.
    // If frames 0 to 4 look alike and 5 differs, the first is written here as lasting from 0 to 5.
    // The swap leaves the old buffer in scratch_ for the next sample.
    if (havePending_) emit(next_);
    pending_.swap(colours);
    pendingStart_ = next_;
    havePending_ = true;
  }
  ++next_;
}

// Writes a rectangle of pending_, given in screen coordinates. With `transparent`, shown_ must
// still hold the picture before it. A failure is only noted in failed_, for finish() to report.
void GifRecorder::putFrame(int left, int top, int width, int height, int delay, bool transparent) {
  GifFileType* gif = handle(gif_);
  GraphicsControlBlock control{};
  // The old picture stays in place under the new one, without which transparent pixels would have
  // nothing to show through.
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = transparent ? kTransparent : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  // The control block applies to the image that follows it, so it goes first. The null map makes
  // the image use the global colour table.
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK ||
      EGifPutImageDesc(gif, left, top, width, height, false, nullptr) != GIF_OK) {
    failed_ = true;
    return;
  }
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const size_t p = static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x);
      row_[static_cast<size_t>(x - left)] =
          static_cast<uint8_t>(transparent && pending_[p] == shown_[p] ? kTransparent : pending_[p]);
    }
    if (EGifPutLine(gif, row_.data(), width) != GIF_OK) {
      failed_ = true;
      return;
    }
  }
  ++written_;
}

void GifRecorder::emit(int64_t endIndex) {
  // Both ends are rounded from the start of the recording, so errors cancel: at 60 fps, frames 0
  // to 3 fall at 0, 2, 3 and 5, giving delays of 2, 1 and 2. Above 100 fps two ends can round to
  // the same value, hence the minimum of 1.
  int64_t delay = std::max<int64_t>(centiseconds(endIndex) - centiseconds(pendingStart_), 1);
  int left = 0, top = 0, right = kScreenWidth - 1, bottom = kScreenHeight - 1;
  if (!first_) {
    // An inside-out box, which the first changed pixel closes around itself. Changes in columns
    // 100 to 103 of rows 20 and 21 end as a 4 x 2 rectangle at (100, 20).
    left = kScreenWidth;
    top = kScreenHeight;
    right = -1;
    bottom = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
      const size_t base = static_cast<size_t>(y) * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) {
        if (pending_[base + static_cast<size_t>(x)] != shown_[base + static_cast<size_t>(x)]) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = y;
        }
      }
    }
    if (right < 0) left = right = top = bottom = 0;  // nothing changed: one transparent pixel
  }
  putFrame(left, top, right - left + 1, bottom - top + 1, static_cast<int>(std::min<int64_t>(delay, kMaxDelay)),
           !first_);
  first_ = false;
  // Must follow putFrame(), which compares the two, and precede the holding frames below, whose
  // single pixel comes out transparent because they are now equal.
  shown_ = pending_;
  // A frame that outlasts the delay field is held by empty frames after it.
  for (delay -= kMaxDelay; delay > 0; delay -= kMaxDelay) {
    // A delay of 100000 is split into 65535 on the frame itself and 34465 here. These frames count
    // in written_ too.
    putFrame(0, 0, 1, 1, static_cast<int>(std::min<int64_t>(delay, kMaxDelay)), true);
  }
}

bool GifRecorder::finish(Screen& screen, std::string& error) {
  if (gif_ == nullptr) return false;
  // Taken at the next frame time even though the clock has not reached it, so even a recording
  // that never advanced has one frame. sample() moves next_ on, which gives this last picture at
  // least one frame's length.
  sample(screen);  // the screen as the recording stopped
  errno = 0;
  emit(next_);
  int code = 0;
  const bool closed = EGifCloseFile(handle(gif_), &code) == GIF_OK;
  // The close released the handle and the descriptor, so the destructor must not see them again.
  gif_ = nullptr;
  if (failed_ || !closed) {
    // errno is preferred; failing that, the close's own code, or a plain write error when the
    // close succeeded but an earlier frame had failed.
    error = "the GIF could not be written: " +
            (errno != 0 ? std::string(std::strerror(errno)) : gifError(closed ? E_GIF_ERR_WRITE_FAILED : code));
    return false;
  }
  return true;
}

}  // namespace vesmar::record
