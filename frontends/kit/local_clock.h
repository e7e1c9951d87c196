// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The local time of day, as the show's timer reads it: seconds since local midnight, whole
// seconds and fraction from one read of the wall clock.
#include <chrono>

namespace vesmar {

using WallClock = std::chrono::system_clock;
// Reads the wall clock; a test hands in one of its own.
using WallClockRead = WallClock::time_point (*)();

// Seconds since the local midnight before `t`, in [0, 86400) (a day with a leap second or a
// clock change aside).
double secondsSinceMidnight(WallClock::time_point t);

// Seconds since local midnight now: the clock is read once.
double localSecondsSinceMidnight(WallClockRead read = &WallClock::now);

// The local hour, minute and second of a time in whole seconds since the epoch. One small
// file per system (local_time_posix.cpp, local_time_windows.cpp).
struct LocalTimeOfDay {
  int hour = 0, minute = 0, second = 0;
};
LocalTimeOfDay localTimeOfDay(long long secondsSinceEpoch);

}  // namespace vesmar
