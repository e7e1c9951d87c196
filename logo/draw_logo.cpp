// SPDX-License-Identifier: GPL-2.0-or-later
// The logo: the data file's spans drawn into the banner, a pause, a low tone, the glitter.
// A file that is missing or not exactly 1427 records long stops the show with a message.
#include "effects/effects.h"
#include "logo/logo.h"
#include "logo/logo_file.h"

namespace vesmar {

void DrawLogo(Services& s, int16_t& top) {
  const DataFile file = s.openDataFile(kLogoFileName, kLogoFileBytes);
  if (!file.opened || file.length != static_cast<uint64_t>(kLogoFileBytes)) {
    s.clearScreen();
    s.printLine(kLogoFailureText);
    s.endShow(EndKind::DataFileFailed);
  }
  // The file is closed once its bytes are in hand; the spans are drawn from them in order.
  drawLogoSpans(s, parseLogoSpans(file.bytes), top);
  s.sleepSeconds(2);
  s.tone(50, 0.1F);
  Glitter(s);
}

}  // namespace vesmar
