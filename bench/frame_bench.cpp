// SPDX-License-Identifier: GPL-2.0-or-later
// What a front-end pays per frame: the screen's attributes through the palette into its
// surface's pixels (the pixel table, in each format), and the copy of the screen taken under
// the lock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frontends/kit/pixels.h"
#include "services/screen.h"

namespace vesmar {
namespace {

Frame busyFrame() {
  Frame frame;
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> attr(0, 15);
  for (uint8_t& p : frame.pixels) p = static_cast<uint8_t>(attr(gen));
  return frame;
}

// The argument is the PixelFormat.
void BM_FramePixels(benchmark::State& state) {
  const Frame frame = busyFrame();
  const PixelTable table(static_cast<PixelFormat>(state.range(0)));
  std::vector<uint32_t> out(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  for (auto _ : state) {
    table.convert(frame, frame.palette, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kScreenWidth * kScreenHeight);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramePixels)
    ->ArgName("format")
    ->Arg(static_cast<int>(PixelFormat::Argb8888))
    ->Arg(static_cast<int>(PixelFormat::Rgba32))
    ->Arg(static_cast<int>(PixelFormat::Rgb565))
    ->Arg(static_cast<int>(PixelFormat::Colour8));

void BM_TakeFrame(benchmark::State& state) {
  Screen screen;
  Frame frame;
  int16_t colour = 0;
  for (auto _ : state) {
    screen.setPalette(0, colour);  // a flicker, latched for the frame
    screen.setPalette(0, 0);
    benchmark::DoNotOptimize(screen.takeFrame(frame));
    colour = static_cast<int16_t>((colour + 1) & 63);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TakeFrame);

}  // namespace
}  // namespace vesmar

BENCHMARK_MAIN();
