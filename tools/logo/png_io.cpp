// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/logo/png_io.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace vesmar::logo {

// Converts between PNG files and in-memory pictures through libpng's simplified interface, where
// one zeroed png_image with its version set carries the state of a whole read or write. Reading
// has two stages: the header is opened and its size checked, then the pixels are decoded to bytes
// and packed into 0xRRGGBBAA words. The writers go the other way, one with attributes as palette
// indices and one with unpacked RGBA bytes. When libpng fails, its message is copied into `error`
// and the function returns false.
bool readPng(const std::string& path, int maxWidth, int maxHeight, RgbaPicture& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = image.message;
    return false;
  }
  // The header alone can claim a picture of gigabytes: the size is checked before anything
  // is decoded.
  if (image.width > static_cast<png_uint_32>(maxWidth) || image.height > static_cast<png_uint_32>(maxHeight)) {
    error = "too large";
    // Clamped because the header's sizes are unsigned and may not fit an int.
    picture.width = static_cast<int>(std::min<png_uint_32>(image.width, INT32_MAX));
    picture.height = static_cast<int>(std::min<png_uint_32>(image.height, INT32_MAX));
    picture.pixels.clear();
    // Leaving between the begin and finish calls needs this, or the library's read state and the
    // open file would leak.
    png_image_free(&image);
    return false;
  }
  // Asks the library to convert whatever the file holds to four bytes per pixel. It must be set
  // before PNG_IMAGE_SIZE, which computes the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint8_t* p = bytes.data() + 4 * i;
    // Built with shifts, so the word is the same on any byte order: bytes 11 22 33 FF become
    // 0x112233FF.
    picture.pixels[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  return true;
}

bool writeAttributePng(std::FILE* file, int width, int height, const uint8_t* attributes, const Palette& palette,
                       std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  // With this format each input byte is an index into the colour table, so the attributes are
  // passed on unconverted and must stay below the 16 entries.
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 16;
  uint8_t colours[16 * 3];
  for (int a = 0; a < 16; ++a) {
    const uint32_t rgb = egaRgb(palette[static_cast<size_t>(a)]);
    // Three bytes per entry in the order red, green, blue, as the format above expects.
    colours[3 * a] = static_cast<uint8_t>(rgb >> 16);
    colours[3 * a + 1] = static_cast<uint8_t>(rgb >> 8);
    colours[3 * a + 2] = static_cast<uint8_t>(rgb);
  }
  // Written to a file the caller opened: the library's own file writing removes the path it
  // was given when a write fails, whatever that path is.
  if (png_image_write_to_stdio(&image, file, 0, attributes, width, colours) == 0) {
    error = image.message;
    return false;
  }
  return true;
}

bool writeRgbaPng(std::FILE* file, const RgbaPicture& picture, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  // Unpacks in the same byte order that readPng packs. The library reads width * height pixels
  // from this buffer, so `pixels` must hold that many.
  std::vector<uint8_t> bytes(4 * picture.pixels.size());
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t p = picture.pixels[i];
    bytes[4 * i] = static_cast<uint8_t>(p >> 24);
    bytes[4 * i + 1] = static_cast<uint8_t>(p >> 16);
    bytes[4 * i + 2] = static_cast<uint8_t>(p >> 8);
    bytes[4 * i + 3] = static_cast<uint8_t>(p);
  }
  if (png_image_write_to_stdio(&image, file, 0, bytes.data(), 0, nullptr) == 0) {
    error = image.message;
    return false;
  }
  return true;
}

}  // namespace vesmar::logo
