// SPDX-License-Identifier: GPL-2.0-or-later
#include "logo/logo_file.h"

#include "logo/logo.h"
#include "services/numbers.h"

namespace vesmar {
namespace {

// The value is built from single bytes, low byte first, so neither the host's byte order nor the
// alignment of p matters. Bytes FE FF make 0xFFFE, which the last cast turns into -2.
int16_t readInt16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

void writeInt16(std::vector<uint8_t>& out, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u & 0xFF));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

}  // namespace

std::vector<LogoSpan> parseLogoSpans(std::span<const uint8_t> bytes) {
  std::vector<LogoSpan> spans;
  spans.reserve(bytes.size() / kLogoRecordBytes);
  // The bound keeps all four field reads inside `bytes`: with 20 bytes, records start at 0 and 8,
  // and the last 4 bytes are dropped.
  for (size_t at = 0; at + kLogoRecordBytes <= bytes.size(); at += kLogoRecordBytes) {
    const uint8_t* r = bytes.data() + at;
    // Positional: the order must match both LogoSpan's declaration and the writes in
    // encodeLogoSpans.
    spans.push_back({readInt16(r), readInt16(r + 2), readInt16(r + 4), readInt16(r + 6)});
  }
  return spans;
}

std::vector<uint8_t> encodeLogoSpans(std::span<const LogoSpan> spans) {
  std::vector<uint8_t> out;
  out.reserve(spans.size() * kLogoRecordBytes);
  for (const LogoSpan& s : spans) {
    writeInt16(out, s.colour);
    writeInt16(out, s.x1);
    writeInt16(out, s.x2);
    writeInt16(out, s.y);
  }
  return out;
}

void drawLogoSpans(Services& services, std::span<const LogoSpan> spans, int16_t top) {
  for (const LogoSpan& s : spans) {
    const int16_t row = wrap16(top + s.y);
    services.drawLine(Point(s.x1, row), Point(s.x2, row), s.colour, Shape::Line);
  }
}

}  // namespace vesmar
