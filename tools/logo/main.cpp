// SPDX-License-Identifier: GPL-2.0-or-later
// vesmar-logo: makes the show's logo file from a picture, and draws a logo file as a picture.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frontends/output/output_file.h"
#include "logo/logo.h"
#include "tools/logo/maker.h"
#include "tools/logo/png_io.h"
#include "tools/logo/render.h"

namespace {

using namespace vesmar;
using namespace vesmar::logo;

// Exit status for a command line that cannot be understood. Failures in the work itself return 1
// through fail().
constexpr int kUsageError = 2;

// The limits here are plain text and do not follow the constants the code uses, such as
// kLogoSpanCount and kBannerRows, so a change to one needs a change to the other.
const char kUsage[] =
    "usage: vesmar-logo make PICTURE.png OUT.bin [--at X Y] [--simplify]\n"
    "       vesmar-logo render LOGO.bin OUT.png [--stage spans|glitter|bursts] [--no-frame] "
    "[--banner] [--seed S]\n"
    "       vesmar-logo icon LOGO.bin OUT.png --size N --from X Y WIDTH\n"
    "\n"
    "make    turns a picture into a logo file of exactly 1427 span records. The picture is 640\n"
    "        wide and at most 50 rows, its top left corner at the banner's top left; with --at\n"
    "        it may be any size, its top left corner at column X, banner row Y. Each pixel takes\n"
    "        the nearest of the 16 default colours (less than half opaque is black); every run of\n"
    "        one colour along a row is a span, black is left out. Fewer runs are cut into more\n"
    "        pieces without changing a pixel; more than 1427 runs is an error unless --simplify\n"
    "        is given, which repaints the fewest pixels it can and says how many.\n"
    "render  draws a logo file as the title does, on the whole 640 x 350 screen: the banner\n"
    "        frame (rows 100 to 149, colour 1; --no-frame leaves it out) and the spans from row\n"
    "        100. --stage glitter goes on with the pause, the tone and the glitter; --stage\n"
    "        bursts then plays the row of 21 spiral bursts. --seed starts their random sequence\n"
    "        (default 0). --banner writes only the banner's 50 rows.\n"
    "icon    draws the spans and takes a square of the screen as it looks on a 4:3 display:\n"
    "        WIDTH columns from column X and the rows that look as tall from row Y, scaled to\n"
    "        N x N (8 to 1024) by averaging, black transparent: the menu's icons.\n"
    "\n"
    "An output named - is standard output. Any other is written under a temporary name beside\n"
    "it and takes its name only when complete: a failed write leaves an older file of that\n"
    "name as it was, and removes nothing else.\n";

// Returns the exit status, so a command can report a bad argument and leave in one return
// statement.
int usage(const std::string& problem) {
  std::fprintf(stderr, "vesmar-logo: %s\n%s", problem.c_str(), kUsage);
  return kUsageError;
}

// For failures after the arguments have been understood: the message stands alone, without the
// usage text that would bury it.
int fail(const std::string& message) {
  std::fprintf(stderr, "vesmar-logo: %s\n", message.c_str());
  return 1;
}

// Accepts a whole decimal number within lo and hi, both included. errno is cleared first because
// strtol sets it on overflow but does not reset it. An empty text leaves end at the start, and
// "12x" leaves it at the x, so both are refused. The value is overwritten even on failure, so
// callers must not use it then.
bool parseInt(const std::string& text, long lo, long hi, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == '\0' && value >= lo && value <= hi;
}

// Writes PATH ("-": standard output) through a temporary beside it, which takes the name only
// once `write` has filled it; on failure an older file of that name stays as it was, and
// nothing else is touched. `error` says "cannot write PATH: why".
bool writeOutput(const std::string& path, const std::function<bool(std::FILE*, std::string&)>& write,
                 std::string& error) {
  OutputFile output;
  std::string why;
  if (!output.open(path, true, why)) {
    error = "cannot write " + why;
    return false;
  }
  // fclose closes the descriptor it was given, so the stream gets a duplicate and the output keeps
  // its own for the commit.
  const int fd = ::dup(output.fd());
  // fdopen takes over the descriptor only when it succeeds. Otherwise it is still open and has to
  // be closed here.
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // Cleared so that an error left by earlier work is not reported as the cause of a failed write.
  errno = 0;
  bool ok = write(file, why);
  // The flush stands first in the condition so that it runs even when the writer has failed.
  // ferror also catches a write error that the writer itself did not report.
  ok = std::fflush(file) == 0 && std::ferror(file) == 0 && ok;
  // Saved before fclose, which may change errno. If it is 0, the message falls back to the
  // writer's own reason, and then to "write error".
  const int code = errno;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    error = "cannot write " + path + ": " + (code != 0 ? std::strerror(code) : why.empty() ? "write error" : why);
    return false;
  }
  // The commit comes after the stream has been flushed and closed without error, so a short or
  // failed write returns before the output can take its name.
  if (!output.commit(why)) {
    error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

// A short count means failure. An empty list counts as written.
bool writeBytes(std::FILE* file, const std::vector<uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Checks all arguments before it opens a file, then turns the picture into 16 colours and those
// into runs. Too many runs are an error or are simplified, and too few are padded, so the encoder
// gets the fixed number of records either way.
int make(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  bool placed = false;
  bool simplifying = false;
  long atX = 0;
  long atY = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--at") {
      // Both numbers must follow: with "--at 5" as the whole list, i + 2 is 2, the size, and the
      // option is refused.
      if (i + 2 >= args.size()) return usage("--at needs X and Y");
      if (!parseInt(args[i + 1], -32768, 32767, atX) || !parseInt(args[i + 2], -32768, 32767, atY))
        return usage("--at needs two whole numbers from -32768 to 32767");
      placed = true;
      // Steps over the two numbers so that they are not taken as file names.
      i += 2;
    } else if (args[i] == "--simplify") {
      simplifying = true;
    } else if (args[i].starts_with("--")) {
      return usage("unknown option " + args[i]);
    } else {
      // A single - lands here, since only two dashes mark an option, and so it can name standard
      // output.
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return usage("make needs a picture and a logo file to write");

  RgbaPicture rgba;
  std::string error;
  // A logo is drawn on the 640 x 350 screen: a larger picture cannot be shown whole.
  if (!readPng(files[0], kScreenWidth, kScreenHeight, rgba, error)) {
    // A failed read that still gives a width is reported as a picture too large for the screen. A
    // width of 0 is reported with the reader's own reason.
    if (rgba.width == 0) return fail("cannot read " + files[0] + ": " + error);
    return fail(files[0] + " is " + std::to_string(rgba.width) + " x " + std::to_string(rgba.height) +
                "; a logo picture is at most " + std::to_string(kScreenWidth) + " x " + std::to_string(kScreenHeight) +
                ", the screen it is drawn on");
  }
  if (!placed && (rgba.width != 640 || rgba.height > kBannerRows))
    return fail(files[0] + " is " + std::to_string(rgba.width) + " x " + std::to_string(rgba.height) +
                "; a banner picture is 640 wide and at most 50 rows (use --at X Y to place a "
                "picture of another size)");
  // The last column is X plus the width minus 1: from column 32700 a picture 68 wide ends at 32767
  // and fits, and one 69 wide does not. The lower bound needs no test, because --at already
  // refuses numbers below -32768.
  if (atX + rgba.width - 1 > 32767 || atY + rgba.height - 1 > 32767)
    return fail(files[0] + " placed at " + std::to_string(atX) + ", " + std::to_string(atY) +
                " reaches past column or row 32767, which a logo record cannot hold");

  AttributePicture picture = toAttributes(rgba);
  size_t runs = runsOf(picture, static_cast<int>(atX), static_cast<int>(atY)).size();
  const auto limit = static_cast<size_t>(kLogoSpanCount);
  if (runs > limit) {
    if (!simplifying)
      return fail(files[0] + " has " + std::to_string(runs) + " runs of colour, and at most " + std::to_string(limit) +
                  " fit in a logo file; simplify the picture, or give --simplify to repaint the "
                  "fewest pixels needed");
    // Repaints the picture in place and returns how many pixels changed. Runs found before this no
    // longer match it, so they are counted again for the message and collected anew below.
    const size_t changed = simplify(picture, limit);
    std::fprintf(stderr, "vesmar-logo: simplified %zu runs to %zu by repainting %zu pixels\n", runs,
                 runsOf(picture, static_cast<int>(atX), static_cast<int>(atY)).size(), changed);
  }
  const std::vector<LogoSpan> found = runsOf(picture, static_cast<int>(atX), static_cast<int>(atY));
  runs = found.size();
  // A spare record of colour 0, one pixel wide, at the middle of the picture: for 640 x 50 at 0, 0
  // it is column 320, row 25. The middle lies inside the picture, whose far edges were checked
  // above, so the casts to 16 bits lose nothing.
  const LogoSpan blank{0, static_cast<int16_t>(atX + rgba.width / 2), static_cast<int16_t>(atX + rgba.width / 2),
                       static_cast<int16_t>(atY + rgba.height / 2)};
  const std::vector<LogoSpan> records = padTo(found, limit, blank);
  const std::vector<uint8_t> bytes = encodeLogoSpans(records);
  // The byte writer gives no reason of its own, so a failure is explained by errno or by the plain
  // "write error".
  if (!writeOutput(
          files[1], [&](std::FILE* file, std::string&) { return writeBytes(file, bytes); }, error))
    return fail(error);
  // Standard output holds the logo file itself when it is the output.
  std::fprintf(files[1] == "-" ? stderr : stdout, "%s: %zu runs of colour in %zu records\n", files[1].c_str(), runs,
               records.size());
  return 0;
}

int renderCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  RenderOptions options;
  bool bannerOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--stage") {
      if (i + 1 >= args.size()) return usage("--stage needs spans, glitter or bursts");
      // Moves on to the value as it reads it, so the loop does not see the stage's name as a file.
      const std::string& s = args[++i];
      if (s == "spans") {
        options.stage = Stage::Spans;
      } else if (s == "glitter") {
        options.stage = Stage::Glitter;
      } else if (s == "bursts") {
        options.stage = Stage::Bursts;
      } else {
        return usage("--stage needs spans, glitter or bursts, not " + s);
      }
    } else if (a == "--seed") {
      char* end = nullptr;
      if (i + 1 >= args.size()) return usage("--seed needs a number");
      // Fractions and exponents are accepted, so a time such as 45296.12 can be a seed. The index
      // already points at the value when the next line compares end with its start.
      options.seed = std::strtod(args[++i].c_str(), &end);
      if (end == args[i].c_str() || *end != '\0') return usage("--seed needs a number, not " + args[i]);
    } else if (a == "--no-frame") {
      options.frame = false;
    } else if (a == "--banner") {
      bannerOnly = true;
    } else if (a.starts_with("--")) {
      return usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage("render needs a logo file and a picture to write");
  std::vector<LogoSpan> spans;
  std::string error;
  if (!readLogoFile(files[0], spans, error)) return fail(error);
  const Rendered shown = render(spans, options);
  const int firstRow = bannerOnly ? kBannerTop : 0;
  const int rows = bannerOnly ? kBannerRows : kScreenHeight;
  // Pixels are one byte each, row after row, so with the banner at row 100 of a 640 wide screen
  // the first byte is number 64000. The pointer looks into the rendered picture, which must stay
  // alive until the file is written.
  const uint8_t* first = shown.pixels.data() + static_cast<size_t>(firstRow) * kScreenWidth;
  if (!writeOutput(
          files[1],
          [&](std::FILE* file, std::string& why) {
            return writeAttributePng(file, kScreenWidth, rows, first, shown.palette, why);
          },
          error))
    return fail(error);
  return 0;
}

int iconCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  // 0 stands for "not given", which works because --size refuses anything below 8.
  long size = 0;
  long from[3] = {0, 0, 0};
  // X and Y may rightly be 0, so a flag of its own records that --from was given.
  bool placed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size") {
      if (i + 1 >= args.size() || !parseInt(args[i + 1], 8, 1024, size))
        return usage("--size needs a number from 8 to 1024");
      ++i;
    } else if (args[i] == "--from") {
      // The width starts at 1, so the square taken from the screen is not empty.
      if (i + 3 >= args.size() || !parseInt(args[i + 1], -32768, 32767, from[0]) ||
          !parseInt(args[i + 2], -32768, 32767, from[1]) || !parseInt(args[i + 3], 1, 32767, from[2]))
        return usage("--from needs X, Y and a WIDTH from 1 to 32767");
      placed = true;
      i += 3;
    } else if (args[i].starts_with("--")) {
      return usage("unknown option " + args[i]);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return usage("icon needs a logo file and a picture to write");
  if (size == 0 || !placed) return usage("icon needs --size N and --from X Y WIDTH");
  std::vector<LogoSpan> spans;
  std::string error;
  if (!readLogoFile(files[0], spans, error)) return fail(error);
  RenderOptions options;
  // Without this the banner frame would be drawn behind the spans and show up in the icon, where
  // black is meant to be transparent.
  options.frame = false;
  const RgbaPicture icon = iconOf(render(spans, options), static_cast<int>(from[0]), static_cast<int>(from[1]),
                                  static_cast<int>(from[2]), static_cast<int>(size));
  if (!writeOutput(
          files[1], [&](std::FILE* file, std::string& why) { return writeRgbaPng(file, icon, why); }, error))
    return fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file that outgrows the size limit fails its writes (EFBIG) and is reported, rather than
  // the process being killed with its temporary left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Also guards the two lines below, which read argv[1] and start a range at argv + 2. With
  // exactly one argument that range is empty, and the command itself reports what it lacks.
  if (argc < 2) return usage("say make or render");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "make") return make(args);
  if (command == "render") return renderCommand(args);
  if (command == "icon") return iconCommand(args);
  if (command == "--help" || command == "-h" || command == "help") {
    // Help that was asked for goes to standard output with status 0, while the same text after a
    // mistake goes to standard error with status 2.
    std::fputs(kUsage, stdout);
    return 0;
  }
  return usage("unknown command " + command);
}
