// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/kit/local_clock.h"

namespace vesmar {

double secondsSinceMidnight(WallClock::time_point t) {
  // The whole second below t, and what is left of t above it: both from the same reading.
  const auto whole = std::chrono::floor<std::chrono::seconds>(t);
  const double fraction = std::chrono::duration<double>(t - whole).count();
  const LocalTimeOfDay local = localTimeOfDay(static_cast<long long>(whole.time_since_epoch().count()));
  return local.hour * 3600.0 + local.minute * 60.0 + local.second + fraction;
}

double localSecondsSinceMidnight(WallClockRead read) { return secondsSinceMidnight(read()); }

}  // namespace vesmar
