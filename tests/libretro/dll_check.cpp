// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows build of the core, driven as a front-end drives it: loads vesmar_libretro.dll
// with LoadLibrary, plays N frames of the show at 12:00 and prints one line a frame with a hash
// of its picture (XRGB8888) and of its samples, as libretro_host --hashes prints them for the
// Linux core, so that the two can be compared line for line.
//   libretro_dll_check DLL FRAMES SYSTEM_DIR
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontends/libretro/libretro_api.h"

namespace {

constexpr uint64_t kFnvStart = 1469598103934665603ULL;
uint64_t fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}

std::string systemDir;
uint64_t pictureHash = kFnvStart;
uint64_t soundHash = kFnvStart;
bool shutDown = false;

bool environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* v = static_cast<retro_variable*>(data);
      v->value = std::strcmp(v->key, "vesmar_start") == 0 ? "12:00" : "off";
      return true;
    }
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      *static_cast<const char**>(data) = systemDir.c_str();
      return true;
    case RETRO_ENVIRONMENT_SHUTDOWN:
      shutDown = true;
      return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      return true;
    default:
      return false;
  }
}

void video(const void* data, unsigned width, unsigned height, size_t pitch) {
  if (data == nullptr) return;  // the same as the frame before: its hash stands
  pictureHash = kFnvStart;
  for (unsigned y = 0; y < height; ++y)
    pictureHash = fnv(pictureHash, static_cast<const char*>(data) + y * pitch, width * 4);
}

size_t audio(const int16_t* data, size_t frames) {
  soundHash = fnv(kFnvStart, data, frames * 4);
  return frames;
}

void poll() {}
int16_t state(unsigned, unsigned, unsigned, unsigned) { return 0; }

template <class F>
F entry(HMODULE module, const char* name) {
  auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (f == nullptr) {
    std::fprintf(stderr, "libretro_dll_check: no %s\n", name);
    std::exit(2);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: libretro_dll_check DLL FRAMES SYSTEM_DIR\n");
    return 2;
  }
  systemDir = argv[3];
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "libretro_dll_check: %s cannot be loaded (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  entry<decltype(&retro_set_environment)>(module, "retro_set_environment")(environment);
  entry<decltype(&retro_set_video_refresh)>(module, "retro_set_video_refresh")(video);
  entry<decltype(&retro_set_audio_sample_batch)>(module, "retro_set_audio_sample_batch")(audio);
  entry<decltype(&retro_set_input_poll)>(module, "retro_set_input_poll")(poll);
  entry<decltype(&retro_set_input_state)>(module, "retro_set_input_state")(state);
  entry<decltype(&retro_init)>(module, "retro_init")();
  if (!entry<decltype(&retro_load_game)>(module, "retro_load_game")(nullptr)) return 1;
  const auto run = entry<decltype(&retro_run)>(module, "retro_run");
  const long frames = std::atol(argv[2]);
  for (long n = 0; n < frames && !shutDown; ++n) {
    run();
    std::printf("frame %ld %016llx %016llx\n", n, static_cast<unsigned long long>(pictureHash),
                static_cast<unsigned long long>(soundHash));
  }
  entry<decltype(&retro_unload_game)>(module, "retro_unload_game")();
  entry<decltype(&retro_deinit)>(module, "retro_deinit")();
  FreeLibrary(module);
  return 0;
}
