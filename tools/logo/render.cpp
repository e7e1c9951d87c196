// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/logo/render.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "effects/effects.h"
#include "logo/logo.h"
#include "services/machine.h"
#include "services/numbers.h"
#include "tools/logo/headless_port.h"

namespace vesmar::logo {

// Loads a logo file, draws it on a simulated screen and cuts icons from the result. readLogoFile
// yields the spans, render plays them on a fresh Machine over a HeadlessPort and returns a copy of
// its pixels and palette, and iconOf scales a part of that copy down. iconOf takes 8 x 8 samples
// per icon pixel and looks each one up through the palette as it stood when rendering ended.
RgbaPicture iconOf(const Rendered& shown, int x, int y, int width, int size) {
  // The screen's 640 x 350 fill a 4:3 picture: a pixel is 350 / 480 as wide as it is tall.
  const double height = width * (kScreenHeight * 4.0) / (kScreenWidth * 3.0);
  constexpr int kSamples = 8;  // per side of each icon pixel
  RgbaPicture icon;
  icon.width = icon.height = size;
  icon.pixels.resize(static_cast<size_t>(size) * static_cast<size_t>(size));
  for (int iy = 0; iy < size; ++iy) {
    for (int ix = 0; ix < size; ++ix) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit in the middle of their cells. With width 64 and size 32, the first icon
          // pixel's samples run from offset 0.125 to 1.875, so they cover columns x and x + 1.
          const int px = x + static_cast<int>((ix + (sx + 0.5) / kSamples) * width / size);
          const int py = y + static_cast<int>((iy + (sy + 0.5) / kSamples) * height / size);
          if (px < 0 || px >= kScreenWidth || py < 0 || py >= kScreenHeight) continue;
          const uint8_t attribute = shown.pixels[static_cast<size_t>(py) * kScreenWidth + static_cast<size_t>(px)];
          const uint32_t rgb = egaRgb(shown.palette[attribute & 15]);
          // Tested on the displayed colour, not the attribute, so an attribute whose palette entry
          // shows black is transparent as well.
          if (rgb == 0) continue;  // black: transparent
          r += (rgb >> 16) & 0xFF;
          g += (rgb >> 8) & 0xFF;
          b += rgb & 0xFF;
          a += 1;
        }
      }
      uint32_t pixel = 0;
      if (a > 0) {
        // Colour averaged over the painted samples, coverage as opacity.
        const auto channel = [&](double sum) { return static_cast<uint32_t>(std::lrint(sum / a)); };
        // The colours were divided by the painted samples alone, so edges do not darken; the share
        // of painted samples goes here instead. 32 of 64 give 127.5, rounded to 128.
        const auto alpha = static_cast<uint32_t>(std::lrint(255.0 * a / (kSamples * kSamples)));
        pixel = (channel(r) << 24) | (channel(g) << 16) | (channel(b) << 8) | alpha;
      }
      icon.pixels[static_cast<size_t>(iy) * static_cast<size_t>(size) + static_cast<size_t>(ix)] = pixel;
    }
  }
  return icon;
}

Rendered render(const std::vector<LogoSpan>& spans, const RenderOptions& options) {
  HeadlessPort port;
  Machine m(port);
  m.openScreen();
  m.seedRandom(options.seed);
  const int16_t bottom = wrap16(kBannerTop + kBannerRows - 1);
  // Drawn before the spans, so spans that meet the outline paint over it.
  if (options.frame) m.drawLine(Point(int16_t{0}, kBannerTop), Point(int16_t{639}, bottom), 1, Shape::Box);
  drawLogoSpans(m, spans, kBannerTop);
  // Bursts passes through here too: each stage includes the ones before it, and the glitter comes
  // before the bursts in the random sequence.
  if (options.stage != Stage::Spans) {
    // What DrawLogo does after its spans.
    m.sleepSeconds(2);
    m.tone(50, 0.1F);
    Glitter(m);
  }
  if (options.stage == Stage::Bursts) {
    // The title's row of bursts, in the banner's window.
    m.setViewport(0, kBannerTop, 639, bottom);
    m.setWindow(0.0F, 0.0F, 200.0F, 50.0F, YAxis::Up);
    // Steps of 10 are exact in a float, so the loop does reach 200 and makes 21 bursts.
    for (float burstX = 0.0F; burstX <= 200.0F; burstX = static_cast<float>(static_cast<double>(burstX) + 10.0)) {
      // Fresh variables on each pass, so nothing the call does to its arguments can disturb the
      // loop's own counter.
      float centreX = burstX;
      float centreY = 20.0F;
      int16_t steps = 20;
      int16_t mode = 1;
      SpiralBurst(m, centreX, centreY, steps, mode);
    }
  }
  const Screen& screen = m.screen();
  // The pixels are copied because the machine and its screen end with this function.
  return {std::vector<uint8_t>(screen.pixels(), screen.pixels() + kScreenWidth * kScreenHeight), screen.palette()};
}

bool readLogoFile(const std::string& path, std::vector<LogoSpan>& spans, std::string& error) {
  const std::string reason = std::string(kLogoFailureText) + " ";
  std::error_code ec;
  // Asked first because some platforms open a directory as a stream and fail only on reading. With
  // `ec` a failed query does not throw; it counts as no directory, and the open below reports the
  // problem.
  if (std::filesystem::is_directory(path, ec)) {
    error = reason + path + " is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = reason + "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  char buffer[4096];
  // The last, partly filled read fails but still delivers bytes, so gcount() keeps the loop going
  // for it.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > static_cast<size_t>(kLogoFileBytes)) break;  // too long; no need for the rest
  }
  // Tells a read error from the normal end of the file, which does not set this state.
  if (in.bad()) {
    error = reason + "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (bytes.size() != static_cast<size_t>(kLogoFileBytes)) {
    // Reading stops soon after the limit is passed, so the true size of a longer file is unknown
    // and only a shorter one is given in bytes.
    error = reason + path + " is " +
            (bytes.size() > static_cast<size_t>(kLogoFileBytes) ? "longer than "
                                                                : std::to_string(bytes.size()) + " bytes, not ") +
            std::to_string(kLogoFileBytes) + " bytes (" + std::to_string(kLogoSpanCount) + " records of " +
            std::to_string(kLogoRecordBytes) + ")";
    return false;
  }
  // Reached only with exactly kLogoFileBytes bytes; on every failure above `spans` is left as it
  // was.
  spans = parseLogoSpans(bytes);
  return true;
}

}  // namespace vesmar::logo
