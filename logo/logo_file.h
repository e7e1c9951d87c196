// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The logo file's records: a span of one colour on one row, four 16-bit little-endian fields.
// Shared by the show's logo drawing, the logo maker and the fuzzer.
#include <cstdint>
#include <span>
#include <vector>

#include "services/services.h"

namespace vesmar {

struct LogoSpan {
  int16_t colour = 0;  // handed to drawLine as it is
  int16_t x1 = 0;      // one end, screen column
  int16_t x2 = 0;      // the other end, included; may be left of x1
  int16_t y = 0;       // row below the banner's top row

  friend bool operator==(const LogoSpan&, const LogoSpan&) = default;
};

// Every whole record of `bytes`, in file order; a part record at the end is left out.
std::vector<LogoSpan> parseLogoSpans(std::span<const uint8_t> bytes);

// The records as the file holds them, 8 bytes each.
std::vector<uint8_t> encodeLogoSpans(std::span<const LogoSpan> spans);

// Each span in order as a solid line on row top + y (16-bit sum, wrapping).
void drawLogoSpans(Services& services, std::span<const LogoSpan> spans, int16_t top);

}  // namespace vesmar
