// vesmar: the show in a window. It takes no options beyond --help and --version.
#include <cstdio>
#include <string_view>

#include "frontends/sdl/window.h"
#include "services/data_file.h"

#ifndef VESMAR_VERSION
#define VESMAR_VERSION "unknown"
#endif

namespace {

constexpr std::string_view kHelp =
    "Usage: vesmar [--help | --version]\n"
    "A self-running show of growing pixel traces and speaker tones in a window.\n"
    "Any key ends the show once the field grows; Alt+Enter or F11 switches to full\n"
    "screen and back. It flashes the whole screen in random colours.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
      std::fputs(vesmar::kDataFileSearchSummary, stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::printf("vesmar %s\n", VESMAR_VERSION);
      return 0;
    }
    std::fprintf(stderr, "usage: vesmar [--help | --version]\n");
    return 2;
  }
  return vesmar::RunWindow();
}
