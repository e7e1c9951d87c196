// SPDX-License-Identifier: GPL-2.0-or-later
// Reads what the recorder wrote and prints plain facts about it for the recorder's tests, and
// writes the logo fixture they run the show with.
//   probe logo FILE BYTES     a data file of BYTES bytes of span records (11416 for a good one)
//   probe png FILE            size, depth, colour type, the palette, a count of each pixel value
//   probe wav FILE            format, rate, channels, bits, samples, peak
//   probe gif FILE [PNG]      frames, screen size, total delay; with PNG whether the last
//                             composed frame shows the same colours as the PNG
#include <gif_lib.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs one of four commands, chosen in main by the first word and the number of arguments, and
// returns its result as the exit code: 0 when done, 1 when a file cannot be read or written, 2 for
// wrong usage. The three reading commands print lines of a name followed by values to standard
// output. Picture carries a decoded PNG from readPng to both the png command and the gif
// comparison, while the wav command takes its numbers from the raw bytes through le.
struct Picture {
  int width = 0, height = 0, depth = 0, type = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint8_t> pixels;    // indices
};

// Appends to the palette, so it needs a fresh Picture. After a false return the Picture may be
// partly filled.
bool readPng(const char* path, Picture& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then returns nonzero.
  // Every libpng call below relies on this branch to release the reader and close the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.depth = png_get_bit_depth(png, info);
  out.type = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  // Without a palette chunk the call returns 0 and the palette stays empty.
  if (png_get_PLTE(png, info, &colours, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      out.palette.push_back((uint32_t{colours[i].red} << 16) | (uint32_t{colours[i].green} << 8) | colours[i].blue);
    }
  }
  // Rows are kept as stored, without unpacking: 640 pixels take 640 bytes at depth 8 but 320 at
  // depth 4. Only at depth 8 is each byte one pixel's index.
  const size_t rowBytes = png_get_rowbytes(png, info);
  out.pixels.resize(rowBytes * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y)
    png_read_row(png, out.pixels.data() + rowBytes * static_cast<size_t>(y), nullptr);
  // Reading on to the end chunk makes a file cut short after its last row count as unreadable.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

int logo(const char* path, long bytes) {
  // Spans of every colour across the banner's 50 rows, one after the other.
  std::vector<uint8_t> data;
  // Whole records of 8 bytes are added until there are enough: 11416 bytes are exactly 1427
  // records, while 100 bytes take 13 records, cut from 104 by the resize below.
  for (long record = 0; static_cast<long>(data.size()) < bytes; ++record) {
    // Record 100 gives 4, 100, 130 and 0. The third field is at most 599 + 30 = 629.
    const int16_t fields[4] = {static_cast<int16_t>(record % 16), static_cast<int16_t>((record * 7) % 600),
                               static_cast<int16_t>((record * 7) % 600 + 30), static_cast<int16_t>(record % 50)};
    for (const int16_t v : fields) {
      // Low byte first, whatever the machine's own order: 599 (0x0257) is written as 57 02.
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  data.resize(static_cast<size_t>(bytes));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return out ? 0 : 1;
}

int png(const char* path) {
  Picture p;
  if (!readPng(path, p)) {
    std::printf("unreadable\n");
    return 1;
  }
  std::printf("size %d %d\ndepth %d\ntype %s\n", p.width, p.height, p.depth,
              p.type == PNG_COLOR_TYPE_PALETTE ? "palette" : "other");
  std::printf("palette");
  for (const uint32_t c : p.palette) std::printf(" %06X", static_cast<unsigned>(c));
  std::printf("\ncounts");
  // A sorted map gives the counts in rising order of value, and values that do not occur are left
  // out.
  std::map<int, long> counts;
  for (const uint8_t v : p.pixels) ++counts[v];
  for (const auto& [value, n] : counts) std::printf(" %d:%ld", value, n);
  std::printf("\n");
  return 0;
}

// Reads a little-endian number of up to 4 bytes by starting at the last one: 44 AC 00 00 becomes
// 0xAC44, or 44100. The caller must make sure that all the bytes exist.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

int wav(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is tested first so that the comparisons stay inside the buffer. Only a header with
  // the data chunk at byte 36 is accepted; another chunk before it makes the file unreadable here.
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(b.data() + 36, "data", 4) != 0) {
    std::printf("unreadable\n");
    return 1;
  }
  // This is the size the header claims. The bytes really present are printed beside it, so a test
  // can compare the two.
  const uint32_t dataBytes = le(b, 40, 4);
  int peak = 0;
  for (size_t at = 44; at + 1 < b.size(); at += 2) {
    // The cast to 16 bits restores the sign, and widening to int lets the lowest sample, -32768,
    // have the absolute value 32768.
    const int v = static_cast<int16_t>(static_cast<uint16_t>(le(b, at, 2)));
    peak = std::max(peak, std::abs(v));
  }
  std::printf("format %u\nchannels %u\nrate %u\nbits %u\nsamples %u\nbytes-after-header %zu\nriff %u\npeak %d\n",
              le(b, 20, 2), le(b, 22, 2), le(b, 24, 4), le(b, 34, 2), dataBytes / 2, b.size() - 44, le(b, 4, 4), peak);
  return 0;
}

int gif(const char* path, const char* pngPath) {
  int code = 0;
  GifFileType* g = DGifOpenFileName(path, &code);
  if (g == nullptr || DGifSlurp(g) != GIF_OK) {
    std::printf("unreadable\n");
    return 1;
  }
  // Compose the frames as a viewer does (every frame is left in place).
  std::vector<uint32_t> canvas(static_cast<size_t>(g->SWidth) * static_cast<size_t>(g->SHeight), 0);
  long delay = 0;
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& image = g->SavedImages[i];
    GraphicsControlBlock control{};
    // Zero is a valid colour index, so the field starts at a value that no pixel byte can equal.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(g, i, &control);
    delay += control.DelayTime;
    // A frame's own colour map takes precedence over the one for the whole file.
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : g->SColorMap;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        // A transparent pixel keeps the colour that earlier frames left on the canvas.
        if (index == control.TransparentColor) continue;
        const GifColorType c = map->Colors[index];
        // The frame may cover only part of the screen: with a width of 640, pixel (3, 2) of a
        // frame at left 20, top 10 lands at 12 * 640 + 23 = 7703.
        canvas[static_cast<size_t>(d.Top + y) * static_cast<size_t>(g->SWidth) + static_cast<size_t>(d.Left + x)] =
            (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
      }
    }
  }
  std::printf("frames %d\nsize %d %d\ndelay %ld\n", g->ImageCount, g->SWidth, g->SHeight, delay);
  if (pngPath != nullptr) {
    Picture p;
    if (!readPng(pngPath, p)) return 1;
    long differ = 0;
    // Colours are compared rather than indices, as the two files may number their colours
    // differently. The loop ends with the shorter picture, so unequal sizes do not count as
    // differences.
    for (size_t i = 0; i < canvas.size() && i < p.pixels.size(); ++i) differ += canvas[i] != p.palette[p.pixels[i]];
    std::printf("differ %ld\n", differ);
  }
  DGifCloseFile(g, &code);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  // atol turns text that is not a number into 0, which writes an empty file.
  if (what == "logo" && argc == 4) return logo(argv[2], std::atol(argv[3]));
  if (what == "png" && argc == 3) return png(argv[2]);
  if (what == "wav" && argc == 3) return wav(argv[2]);
  if (what == "gif" && (argc == 3 || argc == 4)) return gif(argv[2], argc == 4 ? argv[3] : nullptr);
  std::fprintf(stderr, "usage: probe logo FILE BYTES | png FILE | wav FILE | gif FILE [PNG]\n");
  return 2;
}
