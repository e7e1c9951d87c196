// SPDX-License-Identifier: GPL-2.0-or-later
// The screen's own costs: the operations the show calls most, and a full-screen fill beside a
// plain memset of the same 224 000 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "services/screen.h"

namespace vesmar {
namespace {

// Times single screen calls under Google Benchmark, with no port or clock involved. The field
// benchmarks each start from a screen whose 200 by 200 logical window, y upwards, spans all 640 by
// 350 pixels, so coordinate mapping is part of their cost. The two full-screen benchmarks report
// bytes per second, one byte per pixel, and can be compared directly.
Screen field() {
  Screen s;
  s.setViewport(0, 0, 639, 349);
  s.setWindow(0, 0, 200, 200, YAxis::Up);
  return s;
}

void BM_PlotField(benchmark::State& state) {
  Screen s = field();
  float x = 0.0F;
  for (auto _ : state) {
    s.plot({x, 100.25F}, 9);
    // A step of 0.37 is about 1.18 pixels (0.37 * 639 / 200), so successive plots move along the
    // row; x restarts before reaching 200.
    x = x > 199.0F ? 0.0F : x + 0.37F;
  }
  benchmark::DoNotOptimize(s.pixels());
}
BENCHMARK(BM_PlotField);

void BM_PointColourField(benchmark::State& state) {
  Screen s = field();
  float x = 0.0F;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.pointColour({x, 57.5F}));
    x = x > 199.0F ? 0.0F : x + 0.37F;
  }
}
BENCHMARK(BM_PointColourField);

void BM_DrawLineField(benchmark::State& state) {
  Screen s = field();
  // Spans about 11 pixels across and 4 down.
  for (auto _ : state) s.drawLine({10.0F, 20.0F}, {13.5F, 22.25F}, 15, Shape::Line);  // a burst segment
  benchmark::DoNotOptimize(s.pixels());
}
BENCHMARK(BM_DrawLineField);

void BM_DrawCircleField(benchmark::State& state) {
  Screen s = field();
  for (auto _ : state) s.drawCircle({100.0F, 100.0F}, 2.0F, 0);
  benchmark::DoNotOptimize(s.pixels());
}
BENCHMARK(BM_DrawCircleField);

void BM_FloodFillWholeScreen(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    state.PauseTiming();
    // Repainted untimed each pass: the fill leaves attribute 0 everywhere, which is also its
    // border, so a second fill would have nothing to cover.
    s.drawLine({int16_t{0}, int16_t{0}}, {int16_t{639}, int16_t{349}}, 6, Shape::Fill);
    state.ResumeTiming();
    s.floodFill({int16_t{320}, int16_t{175}}, 0, 0);
  }
  benchmark::DoNotOptimize(s.pixels());
  state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight);
}
BENCHMARK(BM_FloodFillWholeScreen);

void BM_MemsetWholeScreen(benchmark::State& state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kScreenWidth) * kScreenHeight, 6);
  for (auto _ : state) {
    std::memset(bytes.data(), 0, bytes.size());
    // Keeps the compiler from dropping the repeated, otherwise unread writes.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight);
}
BENCHMARK(BM_MemsetWholeScreen);

}  // namespace
}  // namespace vesmar

BENCHMARK_MAIN();
