// SPDX-License-Identifier: GPL-2.0-or-later
// What the show costs on the real services with the clock taken out: one trace step (the
// wanderer's step and the tip's two sub-steps) and whole shows in virtual time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "effects/effects.h"
#include "services/machine.h"
#include "services/numbers.h"
#include "show/show.h"
#include "tests/fast_forward_port.h"
#include "wanderer/wanderer.h"

namespace vesmar {
namespace {

using fakes::FastForwardPort;

float field200(float r) { return static_cast<float>(static_cast<double>(r) * 200.0); }

// A field as start-up leaves it: the window set, 1000 dots, the wanderer placed.
void freshField(Machine& m, ShowState& st) {
  m.openScreen();
  m.setViewport(0, 0, 639, 349);
  m.setWindow(0.0F, 0.0F, 200.0F, 200.0F, YAxis::Up);
  int16_t dots = 1000;
  DotRain(m, dots);
  st = ShowState{};
  st.score = 1000;
  st.spreadX = 2;
  st.spreadY = 3;
  st.growthColour = 3;
  st.flowGain = 7;
  st.flowStep = 1;
  st.wanderX = field200(m.random());
  st.wanderY = field200(m.random());
  st.tipX = field200(m.random());
  st.tipY = field200(m.random());
}

// The growth loop's trace step, with a new trace whenever the tip has left the field.
void traceStep(Machine& m, ShowState& st) {
  TraceStep(m, st);
  if (st.tipLeft != 0) {
    st.tipLeft = 0;
    st.traceStep = 1.0F;
    st.tipX = field200(m.random());
    st.tipY = field200(m.random());
  }
}

void BM_TraceStep(benchmark::State& state) {
  FastForwardPort port(1000.0);
  Machine m(port);
  m.seedRandom(42.0);
  ShowState st;
  freshField(m, st);
  int64_t steps = 0;
  const double start = port.now();
  for (auto _ : state) {
    traceStep(m, st);
    // The field fills up over a show; start a fresh one now and then so the mix stays that
    // of the show's first generations.
    if (++steps % 20000 == 0) {
      state.PauseTiming();
      freshField(m, st);
      state.ResumeTiming();
    }
  }
  state.counters["virtual_ms_per_step"] =
      benchmark::Counter((port.now() - start) * 1000.0 / static_cast<double>(steps), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_TraceStep);

void BM_WholeShow(benchmark::State& state) {
  fakes::InPictureFolder folder;
  const double midnight = static_cast<double>(state.range(0)) + 0.25;
  double virtualSeconds = 0.0;
  uint64_t steps = 0;
  for (auto _ : state) {
    FastForwardPort port(midnight);
    Machine m(port);
    try {
      RunShow(m);
    } catch (const ShowEnded&) {
    }
    virtualSeconds += port.now();
    steps += port.polls - 1;  // every trace step polls once; start-up's flush polls once
  }
  state.counters["virtual_s"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kAvgIterations);
  state.counters["trace_steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["virtual_per_cpu"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeShow)->Arg(45296)->Arg(3600)->Arg(77777)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesmar

BENCHMARK_MAIN();
