// SPDX-License-Identifier: GPL-2.0-or-later
// The libretro core's cost per frame: one retro_run, as a front-end calls it 60 times a
// second, with the front-end's own work (scaling, presenting, the audio device) left out. The
// CPU time is the whole process's, so the show's thread counts too; "of_a_core_at_60fps" is
// that time as a share of one core when the core runs at its own pace.
//   libretro_frame [benchmark options]   (the core is the build's, or $VESMAR_LIBRETRO_CORE)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontends/libretro/libretro_api.h"

namespace {

struct Core {
  void* handle = nullptr;
  decltype(&retro_set_environment) setEnvironment = nullptr;
  decltype(&retro_set_video_refresh) setVideo = nullptr;
  decltype(&retro_set_audio_sample_batch) setAudio = nullptr;
  decltype(&retro_set_input_poll) setPoll = nullptr;
  decltype(&retro_set_input_state) setState = nullptr;
  decltype(&retro_init) init = nullptr;
  decltype(&retro_deinit) deinit = nullptr;
  decltype(&retro_load_game) load = nullptr;
  decltype(&retro_unload_game) unload = nullptr;
  decltype(&retro_run) run = nullptr;
};

bool shutDown = false;

bool environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      *static_cast<bool*>(data) = true;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* v = static_cast<retro_variable*>(data);
      v->value = std::string(v->key) == "vesmar_start" ? "12:00" : "off";
      return true;
    }
    case RETRO_ENVIRONMENT_SHUTDOWN:
      shutDown = true;
      return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_VARIABLES:
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
      return true;
    default:
      return false;
  }
}

void video(const void* data, unsigned, unsigned, size_t) { benchmark::DoNotOptimize(data); }
size_t audio(const int16_t* data, size_t frames) {
  benchmark::DoNotOptimize(data);
  return frames;
}
void poll() {}
int16_t state(unsigned, unsigned, unsigned, unsigned) { return 0; }

Core& core() {
  static Core c = [] {
    Core k;
    const char* given = std::getenv("VESMAR_LIBRETRO_CORE");
    k.handle = dlopen(given != nullptr ? given : VESMAR_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
    if (k.handle == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      std::exit(2);
    }
    const auto get = [&](const char* name) { return dlsym(k.handle, name); };
    k.setEnvironment = reinterpret_cast<decltype(k.setEnvironment)>(get("retro_set_environment"));
    k.setVideo = reinterpret_cast<decltype(k.setVideo)>(get("retro_set_video_refresh"));
    k.setAudio = reinterpret_cast<decltype(k.setAudio)>(get("retro_set_audio_sample_batch"));
    k.setPoll = reinterpret_cast<decltype(k.setPoll)>(get("retro_set_input_poll"));
    k.setState = reinterpret_cast<decltype(k.setState)>(get("retro_set_input_state"));
    k.init = reinterpret_cast<decltype(k.init)>(get("retro_init"));
    k.deinit = reinterpret_cast<decltype(k.deinit)>(get("retro_deinit"));
    k.load = reinterpret_cast<decltype(k.load)>(get("retro_load_game"));
    k.unload = reinterpret_cast<decltype(k.unload)>(get("retro_unload_game"));
    k.run = reinterpret_cast<decltype(k.run)>(get("retro_run"));
    k.setEnvironment(environment);
    k.setVideo(video);
    k.setAudio(audio);
    k.setPoll(poll);
    k.setState(state);
    k.init();
    return k;
  }();
  return c;
}

// Frames `from` to `until` - 1 of the show at 12:00, again and again: the first `from` frames
// of each show and the reloading are not timed.
void BM_RetroRun(benchmark::State& st) {
  Core& c = core();
  const long from = st.range(0), until = st.range(1);
  long frame = until;
  for (auto _ : st) {
    if (frame == until || shutDown) {
      st.PauseTiming();
      c.unload();
      shutDown = false;
      c.load(nullptr);
      for (frame = 0; frame < from; ++frame) c.run();
      st.ResumeTiming();
    }
    c.run();
    ++frame;
  }
  c.unload();
  // Seconds per frame times 60 frames a second, in percent of one core.
  st.counters["of_a_core_at_60fps_%"] = benchmark::Counter(static_cast<double>(st.iterations()) / 6000.0,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The title (the logo, its glitter, the bursts: the first 14 s) and a stretch of the field.
BENCHMARK(BM_RetroRun)->Args({0, 840})->Args({900, 7200})->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
