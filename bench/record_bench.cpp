// SPDX-License-Identifier: GPL-2.0-or-later
// The call trace's cost per line: the recorder writes tens of millions of them for one show.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "services/trace.h"

namespace vesmar {
namespace {

// Does nothing, so that only the trace's formatting and writing is measured.
class NullServices final : public Services {
 public:
  void openScreen() override {}
  void setViewport(int16_t, int16_t, int16_t, int16_t) override {}
  void setWindow(float, float, float, float, YAxis) override {}
  void plot(Point, int16_t) override {}
  void drawLine(Point, Point, int16_t, Shape) override {}
  void drawCircle(Point, float, int16_t) override {}
  void floodFill(Point, int16_t, int16_t) override {}
  int16_t pointColour(Point) override { return 0; }
  void setPalette(int16_t, int16_t) override {}
  void clearScreen() override {}
  void printLine(std::string_view) override {}
  void tone(int16_t, float) override {}
  void setForegroundMusic() override {}
  void sleepSeconds(int32_t) override {}
  std::string pollKey() override { return {}; }
  float timerSeconds() override { return 0.0F; }
  float random() override { return 0.35156253F; }
  void seedRandom(double) override {}
  [[noreturn]] void endShow(EndKind kind) override { throw ShowEnded{kind}; }
  DataFile openDataFile(const char*, uint64_t) override { return {}; }
  using Services::plot;
};

// A mix like the growth loop's: a poll, randoms, a pixel test, plots of reals, a pause.
void BM_TraceLines(benchmark::State& state) {
  NullServices inner;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  TracingServices traced(inner, state.range(0) != 0 ? sink : nullptr);
  float x = 100.0F;
  for (auto _ : state) {
    traced.pollKey();
    const float r = traced.random();
    traced.pointColour(Point(x, 99.74232F));
    traced.plot(Point(x, 99.74232F), 3);
    traced.plot(Point(x + 0.5F, 100.24232F));
    traced.tone(32000, 0.1F);
    x += r * 1e-3F;
  }
  traced.flush();
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * 6);
  state.SetLabel(state.range(0) != 0 ? "lines written" : "calls counted only");
}
BENCHMARK(BM_TraceLines)->Arg(1)->Arg(0);

}  // namespace
}  // namespace vesmar

BENCHMARK_MAIN();
