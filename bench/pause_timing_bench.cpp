// SPDX-License-Identifier: GPL-2.0-or-later
// The show's pace on the real clock: 1000 silent pauses of 0.1 tick through a Machine on the
// window front-end's clock port. wall/schedule near 1 means the schedule does not drift with
// late wake-ups; CPU/wall near 0 means the waits sleep.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "frontends/kit/real_time_port.h"
#include "services/machine.h"

namespace vesmar {
namespace {

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ThousandPauses(benchmark::State& state) {
  constexpr int kPauses = 1000;
  constexpr float kTicks = 0.1F;
  const double schedule = kPauses * static_cast<double>(kTicks) / kTicksPerSecond;
  double wall = 0.0, cpu = 0.0, lateEnd = 0.0;
  for (auto _ : state) {
    RealTimePort port;
    Machine machine(port);
    const double cpu0 = processCpuSeconds();
    const double t0 = port.now();
    for (int i = 0; i < kPauses; ++i) machine.tone(32000, kTicks);
    // The last pause has been asked for; the show goes on once it has sounded.
    port.waitUntil(machine.toneBusyUntil(), false);
    const double t1 = port.now();
    wall += t1 - t0;
    cpu += processCpuSeconds() - cpu0;
    lateEnd += t1 - (t0 + schedule);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["schedule_s"] = schedule;
  state.counters["wall/schedule"] = wall / n / schedule;
  state.counters["cpu/wall"] = cpu / wall;
  state.counters["late_end_ms"] = lateEnd / n * 1000.0;
}
BENCHMARK(BM_ThousandPauses)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vesmar

BENCHMARK_MAIN();
