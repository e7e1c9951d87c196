// SPDX-License-Identifier: GPL-2.0-or-later
// The screensaver's command line as Windows passes it (frontends/windows/saver_args.h).
#include "frontends/windows/saver_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesmar {
namespace {

TEST(SaverArgs, AsWindowsPassesThem) {
  using Mode = SaverArgs::Mode;
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    uint64_t window;
  };
  // An option starts with a slash or a dash, in either case, and its window follows a colon or
  // comes as the next argument, in decimal or in hex: 0x1a is 26. No arguments at all means the
  // settings. A preview needs a window other than 0, and a number too large for 64 bits is refused
  // rather than cut.
  const Case cases[] = {
      {{}, Mode::Settings, 0},
      {{"/s"}, Mode::Run, 0},
      {{"/S"}, Mode::Run, 0},
      {{"-s"}, Mode::Run, 0},
      {{"/p", "1234"}, Mode::Preview, 1234},
      {{"/P", "1234"}, Mode::Preview, 1234},
      {{"/p:1234"}, Mode::Preview, 1234},
      {{"/p", "0x1a"}, Mode::Preview, 26},
      {{"/c"}, Mode::Settings, 0},
      {{"/C:4567"}, Mode::Settings, 4567},
      {{"/c", "4567"}, Mode::Settings, 4567},
      {{"--help"}, Mode::Help, 0},
      {{"--version"}, Mode::Version, 0},
      // What is not one of them is refused, with the reason.
      {{"/p"}, Mode::Bad, 0},
      {{"/p", "0"}, Mode::Bad, 0},
      {{"/p", "12x"}, Mode::Bad, 0},
      {{"/p", "99999999999999999999999"}, Mode::Bad, 0},
      {{"/s", "extra"}, Mode::Bad, 0},
      {{"/s:1"}, Mode::Bad, 0},
      {{"/x"}, Mode::Bad, 0},
      {{"s"}, Mode::Bad, 0},
      {{"/sx"}, Mode::Bad, 0},
      {{"/c:abc"}, Mode::Bad, 0},
  };
  for (const Case& c : cases) {
    const SaverArgs got = parseSaverArgs(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(got.mode, c.mode) << line;
    // For refused arguments the window is left unchecked, so callers should look at the mode
    // first.
    if (c.mode != Mode::Bad) {
      EXPECT_EQ(got.window, c.window) << line;
    }
    // A reason is given exactly when the mode is Bad.
    EXPECT_EQ(got.problem.empty(), c.mode != Mode::Bad) << line << got.problem;
  }
}

}  // namespace
}  // namespace vesmar
