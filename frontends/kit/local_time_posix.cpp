// SPDX-License-Identifier: GPL-2.0-or-later
// The local time of day on a POSIX system (and in the page's WebAssembly).
#include <ctime>

#include "frontends/kit/local_clock.h"

namespace vesmar {

LocalTimeOfDay localTimeOfDay(long long secondsSinceEpoch) {
  const auto t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  return {local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace vesmar
