// SPDX-License-Identifier: GPL-2.0-or-later
// vesmar-trace: the show on the recorder's virtual clock, writing only its call trace. It needs
// nothing but the show's own code, so the Windows build has it too: the same start time gives
// the same trace, byte for byte, on every system the show is built for.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "frontends/record/virtual_port.h"
#include "services/machine.h"
#include "services/trace.h"
#include "show/show.h"

#ifndef VESMAR_VERSION
#define VESMAR_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: vesmar-trace --time S [--key-at-poll N]... [--key-at S]... [--max-calls N] [--until S]"
    " [--trace FILE|-]\n";

// The whole text has to be the number: "12x" stops at the x and fails, as do empty text, a leading
// space or plus sign, and a value too big for T. For a double, "inf" and "nan" do parse, so
// callers check the range themselves.
template <typename T>
bool number(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && at == end;
}

int usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "vesmar-trace: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vesmar;
  std::optional<double> start;
  record::KeySchedule keys;
  std::optional<uint64_t> maxCalls;
  double until = std::numeric_limits<double>::infinity();
  std::string trace = "-";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs("Plays the show on a virtual clock and writes its call trace, one call a line.\n", stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("vesmar-trace %s\n", VESMAR_VERSION);
      return 0;
    }
    // Past --help and --version each option takes a value, and this check keeps the ++i below
    // inside argv.
    if (i + 1 == argc) return usage(std::string(arg) + " needs a value");
    const std::string_view value = argv[++i];
    double seconds = 0.0;
    uint64_t count = 0;
    // A value that fails its test falls through the whole chain to the last else, so "--time abc"
    // is reported together with its value. The start may be negative but not infinite or NaN.
    if (arg == "--time" && number(value, seconds) && std::isfinite(seconds)) {
      start = seconds;
    } else if (arg == "--until" && number(value, seconds) && seconds >= 0.0) {
      // "inf" passes and equals the default of no limit; NaN fails the comparison with 0.
      until = seconds;
    } else if (arg == "--key-at" && number(value, seconds) && seconds >= 0.0) {
      keys.atSeconds.push_back(seconds);
    } else if (arg == "--key-at-poll" && number(value, count) && count > 0) {
      keys.atPoll.push_back(count);
    } else if (arg == "--max-calls" && number(value, count)) {
      // Zero is accepted here, which is why maxCalls is an optional: an absent limit differs from
      // a limit of 0.
      maxCalls = count;
    } else if (arg == "--trace") {
      trace = value;
    } else {
      return usage("not understood: " + std::string(arg) + " " + std::string(value));
    }
  }
  if (!start) return usage("--time is needed");

  std::FILE* out = stdout;
  if (trace == "-") {
#ifdef _WIN32
    // Lines end in \n alone, as everywhere else.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
  } else {
    // Binary mode keeps the C runtime on Windows from turning \n into \r\n, which would make the
    // trace differ between systems.
    out = std::fopen(trace.c_str(), "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "vesmar-trace: %s: %s\n", trace.c_str(), std::strerror(errno));
      return 1;
    }
  }
  int status = 0;
  {
    // These objects build on one another and go in reverse order at the end of the block, before
    // out is closed below.
    record::VirtualPort port(*start, keys, until);
    Machine machine(port);
    TracingServices traced(machine, out);
    if (maxCalls) traced.setCallLimit(*maxCalls);
    // Set only now because the callback refers to traced, which has to exist first.
    port.onIdleForever = [&traced] { traced.requestStop(); };
    try {
      RunShow(traced);
    } catch (const ShowEnded& end) {
      // Any other end, like a stop, leaves status at 0.
      if (end.kind == EndKind::DataFileFailed) status = 1;
    } catch (const ShowStopped&) {
    }
    if (!traced.flush()) {
      std::fprintf(stderr, "vesmar-trace: the trace could not be written\n");
      status = 1;
    }
    // The count goes to stderr, so a trace on stdout holds nothing else.
    if (status == 0 || out != stdout)
      std::fprintf(stderr, "vesmar-trace: %llu calls\n", static_cast<unsigned long long>(traced.calls()));
  }
  // Buffered output may reach the disk only at fclose, so its failure counts as a failed run.
  if (out != stdout && std::fclose(out) != 0) status = 1;
  return status;
}
