// SPDX-License-Identifier: GPL-2.0-or-later
// vesmar: the show in a window, or as a screensaver in a window someone else made.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/kit/programs.h"
#include "frontends/sdl/window.h"
#include "services/data_file.h"
#ifdef VESMAR_SAVER
#include "frontends/saver/saver.h"
#endif

namespace {

// Reads the command line and hands over to one of two modes, the show in its own window or the
// screensaver. Help and version are answered only as the sole argument. Otherwise the loop gathers
// the options into locals, a conflicting pair is refused, and then the chosen mode's setup is
// filled and run. The exit status is the mode's own, 2 for a command line that cannot be used, or
// 1 where the build has no screensaver.
constexpr std::string_view kHelp =
    "Usage: vesmar [--calm] [--show S | --root | --window-id ID]\n"
    "       vesmar --help | --version\n"
    "A self-running show of growing pixel traces and speaker tones in a window.\n"
    "Any key ends the show once the field grows; Alt+Enter or F11 switches to full\n"
    "screen and back. It flashes the whole screen in random colours; see --calm.\n"
    "\n"
    "  --calm          no flashes: the background stays black and the dots keep their\n"
    "                  colours (the show itself, its pace and sound are unchanged)\n"
    "  --show S        the show numbered S: seeded from S seconds since midnight\n"
    "                  (hundredths count), as vesmar-record --time S plays it\n"
    "  --root          screensaver: show after show, silent, in $XSCREENSAVER_WINDOW\n"
    "                  or else the root window, until SIGTERM\n"
    "  --window-id ID  screensaver in the window ID (0x hex or decimal)\n"
    "xscreensaver's spellings -root, -window-id and -calm are taken too.\n";

constexpr const char* kUsage = "usage: vesmar [--calm] [--show S | --root | --window-id ID] | --help | --version\n";

// A show's number: seconds since midnight, 0 to 86399.99, as digits with a decimal fraction.
bool readShowNumber(const char* text, double& seconds) {
  const std::string_view digits = text;
  // Without a point this is npos, and substr(0, npos) below takes the whole text.
  const size_t point = digits.find('.');
  const auto allDigits = [](std::string_view part) {
    // Both parts need a digit, so "", ".5" and "5." are refused, as are the signs, exponents, hex
    // and "inf" that strtod would take.
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!allDigits(digits.substr(0, point)) ||
      (point != std::string_view::npos && !allDigits(digits.substr(point + 1)))) {
    return false;
  }
  seconds = std::strtod(text, nullptr);
  // 86400 itself is out of range. `seconds` has been written even when this returns false, so a
  // caller must test the result first.
  return seconds < 86400.0;
}

// Hands back the exit status, so main can return the call directly; an empty `problem` prints the
// usage line alone.
int usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "vesmar: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
      std::fputs(vesmar::kDataFileSearchSummary, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s\n", vesmar::versionLine(vesmar::kWindowProgram).c_str());
      return 0;
    }
  }
  bool calm = false, saver = false;
  std::optional<std::string> windowId;
  std::optional<double> showStart;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--calm" || arg == "-calm") {
      calm = true;
    } else if (arg == "--show") {
      double seconds = 0.0;
      // The end of the arguments is tested first, so readShowNumber is never given the null that
      // ends argv.
      if (i + 1 == argc || !readShowNumber(argv[i + 1], seconds)) {
        return usage("--show wants seconds since midnight, 0 to 86399.99");
      }
      showStart = seconds;
      // Steps over the number, which would otherwise be read as an unknown option.
      ++i;
    } else if (arg == "--root" || arg == "-root") {
      saver = true;
    } else if (arg == "--window-id" || arg == "-window-id") {
      if (i + 1 == argc) return usage(std::string(arg) + " needs a window id");
      saver = true;
      // Kept as text until the whole line has been read; a repeated option replaces the earlier
      // id.
      windowId = argv[++i];
    } else {
      return usage("");
    }
  }
  // Tested after the loop so that the order of the two options does not matter.
  if (saver && showStart) return usage("--show is for the window: the screensaver plays show after show");
  if (!saver) {
    vesmar::WindowSetup setup;
    setup.calm = calm;
    setup.showStart = showStart;
    return vesmar::runWindow(setup);
  }
#ifdef VESMAR_SAVER
  vesmar::SaverSetup setup;
  setup.calm = calm;
  if (windowId) {
    uint64_t id = 0;
    // Without --window-id, `setup.window` stays empty and runSaver chooses between
    // $XSCREENSAVER_WINDOW and the root window.
    if (!vesmar::parseWindowId(*windowId, id)) return usage("not a window id: \"" + *windowId + "\"");
    setup.window = id;
  }
  return vesmar::runSaver(setup);
#else
  std::fprintf(stderr, "vesmar: this build has no screensaver mode (it was built without X11)\n");
  return 1;
#endif
}
