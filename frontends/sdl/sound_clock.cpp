// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl/sound_clock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace vesmar {

int64_t SoundClock::write(double now, int64_t count) {
  if (!anchored_) {
    base_ = now - spare_ - seconds(written_ + count);
    anchored_ = true;
    excess_ = 0.0;
  } else {
    excess_ = now - spare_ - (base_ + seconds(written_ + count));
    if (excess_ > jump_) {
      // Held up: what is to be written now would be heard too late. It is left out, and what
      // the stream still holds from before is heard for what it is.
      const int64_t skip = std::llrint(excess_ * rate_);
      staleUntil_ = streamed_;
      written_ += skip;
      skew_ += skip;
      skipped_ += skip;
      ++skips_;
      excess_ -= seconds(skip);
    }
  }
  const int64_t first = written_;
  written_ += count;
  streamed_ += count;
  return first;
}

void SoundClock::serverWritten(int64_t count) {
  const int64_t moved = count - streamed_;
  if (moved == 0) return;
  staleUntil_ = count;
  streamed_ = count;
  skew_ -= moved;
}

void SoundClock::newStream() {
  skew_ = written_;
  streamed_ = 0;
  staleUntil_ = 0;
  live_ = false;
  hasLast_ = false;
  // The reports of the stream before say nothing of this one's path: its first report sets the
  // delay, and the median is of its own reports from then on.
  kept_ = 0;
}

void SoundClock::report(double now, double position) {
  // A position past what the stream was handed is not heard yet: a position run on from a
  // timing update made before a stall (the process stopped), as an output that interpolates
  // between updates reports it until the next update comes.
  if (position > static_cast<double>(streamed_)) {
    live_ = false;
    return;
  }
  // A position that stands still (a sink suspended, a stream waiting to fill again) says only
  // that nothing is heard: the delay it would give holds until the sound moves again. A new
  // stream's first report cannot tell: it counts once the next shows the stream playing.
  const bool standing = !hasLast_ || (now > lastNow_ && position - lastPosition_ < 0.5 * (now - lastNow_) * rate_);
  hasLast_ = true;
  lastNow_ = now;
  lastPosition_ = position;
  if (!anchored_ || standing || position < static_cast<double>(staleUntil_)) {
    // What is heard was written before a skip: it says nothing of what comes next.
    live_ = false;
    return;
  }
  const double heard = position + static_cast<double>(skew_);
  const double delay = now - (base_ + heard / rate_);
  // A writer held up is about to skip; until it has, what is heard is late only for now.
  const double behind = now - spare_ - (base_ + seconds(written_));
  if (delay > delay_ && behind > jump_) {
    live_ = false;
    return;
  }
  // The median of the reports of the last quarter of a second: a report the server's timing
  // update made late (a busy machine) moves nothing; a real change is taken up within it.
  if (!reported_ || now - lastKept_ >= kReportSpacing) {
    recent_[kept_ % recent_.size()] = delay;
    ++kept_;
    lastKept_ = now;
  }
  const size_t n = std::min(kept_, recent_.size());
  std::array<double, kReports> sorted = recent_;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n / 2),
                   sorted.begin() + static_cast<std::ptrdiff_t>(n));
  delay_ = sorted[n / 2];
  reported_ = true;
  live_ = true;
}

double SoundClock::place(double now, double start, bool joins, bool afterSilence) {
  if (!anchored_) {
    base_ = now - spare_ - seconds(written_);
    anchored_ = true;
  }
  const double writtenUntil = seconds(written_);
  if (!joins) {
    if (afterSilence && std::fabs(excess_) > kTolerance) {
      base_ += excess_;
      excess_ = 0.0;
    }
    // Never into what is already written: the mapping moves on instead.
    if (start - base_ < writtenUntil) base_ = start - writtenUntil;
  }
  return start - base_;
}

double ToneRun::place(SoundClock& clock, double now, double start, double duration, bool heard) {
  const bool joins = std::fabs(start - lastEnd_) < 1e-9 && lastHeard_;
  const bool afterSilence = start - heardUntil_ >= kSilence;
  const double at = clock.place(now, start, joins, afterSilence);
  lastEnd_ = start + duration;
  lastHeard_ = heard;
  if (heard) heardUntil_ = lastEnd_;
  return at;
}

}  // namespace vesmar
