// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Drawing a logo file the way the title does, on the real services over a headless port.
#include <cstdint>
#include <string>
#include <vector>

#include "logo/logo_file.h"
#include "services/screen.h"
#include "tools/logo/png_io.h"

namespace vesmar::logo {

// How far into the title to go.
enum class Stage {
  Spans,    // the frame (unless left out) and the spans, as the logo's first pause begins
  Glitter,  // then the pause, the tone and the glitter
  Bursts,   // then the banner's window and the row of 21 spiral bursts
};

struct RenderOptions {
  Stage stage = Stage::Spans;
  bool frame = true;  // the banner's outline box in colour 1, rows 100 to 149
  double seed = 0.0;  // starts the random sequence for the glitter and the bursts
};

struct Rendered {
  std::vector<uint8_t> pixels;  // the whole 640 x 350 screen
  Palette palette = kDefaultPalette;
};

inline constexpr int16_t kBannerTop = 100;
inline constexpr int kBannerRows = 50;

Rendered render(const std::vector<LogoSpan>& spans, const RenderOptions& options);

// A square of the screen as it looks on a 4:3 display (its pixels are taller than wide):
// `width` columns from column x, and the rows that look as tall from row y, scaled to
// size x size by averaging; black is transparent. Parts off the screen are transparent too.
RgbaPicture iconOf(const Rendered& shown, int x, int y, int width, int size);

// Reads a logo file for rendering; false with the show's reason and what is wrong with it.
bool readLogoFile(const std::string& path, std::vector<LogoSpan>& spans, std::string& error);

}  // namespace vesmar::logo
