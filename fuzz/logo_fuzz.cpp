// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes through the logo file's check, its spans and the glitter, on the real
// services over a headless port. The first byte chooses how the rest is used:
//   even: the rest is the logo file as found, of whatever length;
//   odd:  two bytes of `top`, four of the random seed, then records, cut or padded with zeros
//         to a whole file, so that the spans are always drawn. The values are folded to a
//         little beyond the screen on every side (a span of 65536 columns is drawn pixel by
//         pixel and would slow the search down a thousandfold); with bit 1 set, `top` and the
//         first eight records are taken as they are.
// Beyond the sanitizers' own checks, the screen must show exactly what a plain model of the
// spans draws, the glitter may only add crosses in its band, and a failed check must end the
// show with its message.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "logo/logo.h"
#include "logo/logo_file.h"
#include "services/machine.h"
#include "services/numbers.h"
#include "tools/logo/headless_port.h"

namespace {

using namespace vesmar;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "logo fuzz: %s\n", what);
    std::abort();
  }
}

// The spans as the screen should show them: clipped to the screen, the colour rule applied.
std::vector<uint8_t> model(const std::vector<LogoSpan>& spans, int16_t top) {
  std::vector<uint8_t> px(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  for (const LogoSpan& s : spans) {
    const int row = wrap16(top + s.y);
    if (row < 0 || row >= kScreenHeight) continue;
    const int from = std::max(0, std::min<int>(s.x1, s.x2));
    const int to = std::min(kScreenWidth - 1, std::max<int>(s.x1, s.x2));
    for (int x = from; x <= to; ++x)
      px[static_cast<size_t>(row) * kScreenWidth + static_cast<size_t>(x)] =
          static_cast<uint8_t>(Screen::attributeOf(s.colour));
  }
  return px;
}

// Folds `top` into -50..399 and each record's columns into -64..703 and its row into -60..109,
// all but the first `keep` records (and `top` too when any are kept).
void fold(std::vector<uint8_t>& file, int16_t& top, size_t keep) {
  const auto into = [](int16_t v, int lo, int count) {
    return static_cast<int16_t>(static_cast<uint16_t>(v) % count + lo);
  };
  if (keep == 0) top = into(top, -50, 450);
  std::vector<LogoSpan> spans = parseLogoSpans(file);
  for (size_t i = keep; i < spans.size(); ++i) {
    LogoSpan& s = spans[i];
    s.x1 = into(s.x1, -64, 768);
    s.x2 = into(s.x2, -64, 768);
    s.y = into(s.y, -60, 170);
  }
  file = encodeLogoSpans(spans);
}

void writeLogoFile(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(kLogoFileName, "wb");
  check(f != nullptr, "cannot write the logo file");
  if (size > 0) check(std::fwrite(data, 1, size, f) == size, "short write");
  std::fclose(f);
}

}  // namespace

// Each fuzzing process works in a directory of its own, where the show looks for its file
// (and where libFuzzer's -jobs puts its fuzz-N.log files). Give corpus paths in full.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/vesmar-logo-fuzz-XXXXXX";
  check(::mkdtemp(dir) != nullptr && ::chdir(dir) == 0, "no working directory");
  std::atexit([] {
    std::remove(kLogoFileName);
    ::rmdir(dir);  // left in place when it holds logs
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool whole = (data[0] & 1) != 0;
  int16_t top = 100;
  double seed = 0.0;
  std::vector<uint8_t> file(data + 1, data + size);
  if (whole) {
    if (size < 7) return 0;
    top = static_cast<int16_t>(static_cast<uint16_t>(data[1] | (data[2] << 8)));
    uint32_t s = 0;
    std::memcpy(&s, data + 3, sizeof s);
    seed = static_cast<double>(s);
    file.assign(data + 7, data + size);
    file.resize(kLogoFileBytes, 0);
    fold(file, top, (data[0] & 2) != 0 ? 8 : 0);
  }
  // The same bytes read back the same way.
  const std::vector<LogoSpan> spans = parseLogoSpans(file);
  check(spans.size() == file.size() / kLogoRecordBytes, "record count");
  const std::vector<uint8_t> again = encodeLogoSpans(spans);
  check(std::equal(again.begin(), again.end(), file.begin()), "records do not read back");

  writeLogoFile(file.data(), file.size());
  HeadlessPort port;
  Machine m(port);
  m.openScreen();
  m.seedRandom(seed);
  std::vector<uint8_t> atPause;
  port.beforeEachWait = [&] {
    if (atPause.empty()) atPause.assign(m.screen().pixels(), m.screen().pixels() + kScreenWidth * kScreenHeight);
  };
  const int16_t topBefore = top;
  bool ended = false;
  try {
    DrawLogo(m, top);
  } catch (const ShowEnded& e) {
    ended = true;
    check(e.kind == EndKind::DataFileFailed, "wrong end");
  }
  check(top == topBefore, "top changed");
  const bool good = file.size() == static_cast<size_t>(kLogoFileBytes);
  check(ended != good, "the length check");
  if (!good) {
    check(m.lastPrinted() == kLogoFailureText && port.tones.empty() && atPause.empty(), "the failure path");
    return 0;
  }
  const std::vector<uint8_t> expected = model(spans, top);
  check(atPause == expected, "the spans on the screen differ from the model");
  check(port.tones.size() == 1 && port.tones[0].frequency == 50, "the tone");
  const uint8_t* after = m.screen().pixels();
  for (int y = 0; y < kScreenHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * kScreenWidth;
    if (std::memcmp(after + row, expected.data() + row, kScreenWidth) == 0) continue;
    for (int x = 0; x < kScreenWidth; ++x) {
      const size_t i = row + static_cast<size_t>(x);
      if (after[i] == expected[i]) continue;
      check(after[i] == 9 || after[i] == 1, "glitter in a colour of its own");
      check(x >= 13 && x <= 466 && y >= 113 && y <= 152, "glitter outside its band");
    }
  }
  return 0;
}
