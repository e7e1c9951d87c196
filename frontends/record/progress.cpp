// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/record/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vesmar::record {
namespace {

// Whole seconds, rounded down, with negative times shown as 0:00. 125 s gives 2:05 and 3725.9 s
// gives 1:02:05.
std::string clockText(double seconds) {
  const auto s = static_cast<int64_t>(std::max(0.0, std::floor(seconds)));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  }
  return text;
}

}  // namespace

std::string bytesText(uint64_t bytes) {
  char text[32];
  // Each unit starts at ten of itself, so at least two digits show: 9999 stays in bytes, 10000
  // becomes 10 kB.
  if (bytes >= 10'000'000) {
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 10'000) {
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
  }
  return text;
}

Progress::Progress(bool enabled, double expected, bool exact, std::function<uint64_t()> bytes)
    : enabled_(enabled),
      expected_(expected),
      exact_(exact),
      bytes_(std::move(bytes)),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

bool Progress::wanted() { return isatty(STDERR_FILENO) == 1; }

std::string Progress::line(double done, double realSeconds) const {
  // An estimate that the recording outlives is stretched, so the share never passes 99 %.
  const double expected = exact_ ? expected_ : std::max(expected_, done / 0.99);
  // An expected length of zero counts as complete, which also avoids dividing by it.
  const double share = expected > 0.0 ? std::min(done / expected, 1.0) : 1.0;
  const double speed = realSeconds > 0.0 ? done / realSeconds : 0.0;
  std::string eta = "?";
  // With 1200 of 4800 s done in 60 s, the speed is 20 and the 3600 s left take 3:00. Past an exact
  // length the difference is negative and clockText shows 0:00.
  if (speed > 0.0) eta = clockText((expected - done) / speed);
  char text[160];
  std::snprintf(text, sizeof text, "vesmar-record: %s of %s%s virtual (%d %%), %.1fx real time, %s left, %s",
                clockText(done).c_str(), exact_ ? "" : "~", clockText(expected).c_str(),
                static_cast<int>(std::floor(share * 100.0)), speed, eta.c_str(),
                bytesText(bytes_ ? bytes_() : 0).c_str());
  return text;
}

void Progress::update(double done) {
  // Kept even when no redraw is due, so that finish() shows the latest figure.
  done_ = done;
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call draws at once, whatever the time since the start.
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(250)) return;
  lastDraw_ = now;
  drawn_ = true;
  const std::string text = line(done, std::chrono::duration<double>(now - start_).count());
  // The return goes back to the line's start, and the escape clears what a longer earlier text
  // left behind.
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
}

// The destructor calls this as well; clearing enabled_ makes a second call do nothing and silences
// later updates. If no line was drawn, nothing is printed, not even the newline.
void Progress::finish() {
  if (!enabled_ || !drawn_) {
    enabled_ = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  std::fprintf(stderr, "\r%s\033[K\n", line(done_, std::chrono::duration<double>(now - start_).count()).c_str());
  enabled_ = false;
}

}  // namespace vesmar::record
