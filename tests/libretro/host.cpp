// SPDX-License-Identifier: GPL-2.0-or-later
// A libretro front-end of the tests' own: it loads the core with dlopen, drives it frame by
// frame as a front-end does, and checks what it hands over against the recorder's files.
//
//   libretro_host CORE [options]
//     --frames N              run N frames (retro_run calls), fewer if the core asks to shut down
//     --start VALUE           the core's start option ("clock", "12:00", ...); default 12:00
//     --calm on|off           the calm option; --calm-from N switches it on before frame N
//     --system DIR            the front-end's system directory (none by default)
//     --format xrgb8888|rgb565  the only pixel format the host accepts
//     --key N                 a key goes down while frame N - 1 is shown (it is read by the
//                             core's N - 1-th retro_run): the show has it at frame N's time
//     --key-by keyboard|pad   how keys arrive: the keyboard callback or a RetroPad button
//     --expect N PNG          frame N must show the picture in PNG (the recorder's, any kind)
//     --save N PNG            writes frame N as an RGB PNG, to look at
//     --expect-video FILE     every frame, for as long as FILE lasts, must show the next picture
//                             in FILE, raw RGB 640 x 350 (a lossless video decoded; "-": stdin)
//     --expect-wav WAV        the samples handed over must be the WAV's (mono 16-bit), both
//                             channels, for as long as both last
//     --backgrounds           prints "background N RRGGBB" for every frame whose most common
//                             colour is not black (the whole screen flashed)
//     --hashes                prints "frame N PICTURE SOUND" for every frame: hashes of its
//                             pixels as handed over and of its samples (as libretro_dll_check)
//     --no-dupe               the host cannot take a repeated frame as "the same again"
//     --cycles N              load, run and unload the core N times in this process, each time
//                             a different number of frames (from none to a few hundred), and
//                             check that no thread of the core's is left after each unload
//   libretro_host --same A.png B.png   exit status 0 when the two show the same colours everywhere
// Prints "shutdown at frame N" when the core asked to shut down (after frame N), "frames N",
// and one line per failed check; exits 1 when a check failed, 2 on a usage or loading error.
#include <dirent.h>
#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontends/libretro/libretro_api.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 350;

struct Options {
  std::string core;
  long frames = 0;
  std::string start = "12:00";
  bool calm = false;
  long calmFrom = -1;
  std::string system;
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  std::set<long> keys;
  bool keysByPad = false;
  std::map<long, std::string> expect;
  std::map<long, std::string> save;
  std::string expectWav;
  std::string expectVideo;
  bool backgrounds = false;
  bool hashes = false;
  bool noDupe = false;
  long cycles = 0;
};

using Rgb = std::vector<uint8_t>;  // kWidth * kHeight * 3

// The core's entry points.
struct Core {
  void* handle = nullptr;
  decltype(&retro_set_environment) setEnvironment = nullptr;
  decltype(&retro_set_video_refresh) setVideo = nullptr;
  decltype(&retro_set_audio_sample) setAudioSample = nullptr;
  decltype(&retro_set_audio_sample_batch) setAudio = nullptr;
  decltype(&retro_set_input_poll) setPoll = nullptr;
  decltype(&retro_set_input_state) setState = nullptr;
  decltype(&retro_init) init = nullptr;
  decltype(&retro_deinit) deinit = nullptr;
  decltype(&retro_api_version) apiVersion = nullptr;
  decltype(&retro_get_system_info) systemInfo = nullptr;
  decltype(&retro_get_system_av_info) avInfo = nullptr;
  decltype(&retro_load_game) load = nullptr;
  decltype(&retro_unload_game) unload = nullptr;
  decltype(&retro_run) run = nullptr;
  decltype(&retro_reset) reset = nullptr;
  decltype(&retro_serialize_size) serializeSize = nullptr;
};

template <class F>
bool symbol(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  if (out == nullptr) std::fprintf(stderr, "host: the core has no %s\n", name);
  return out != nullptr;
}

bool openCore(const std::string& path, Core& core) {
  core.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (core.handle == nullptr) {
    std::fprintf(stderr, "host: %s\n", dlerror());
    return false;
  }
  void* h = core.handle;
  return symbol(h, "retro_set_environment", core.setEnvironment) &&
         symbol(h, "retro_set_video_refresh", core.setVideo) &&
         symbol(h, "retro_set_audio_sample", core.setAudioSample) &&
         symbol(h, "retro_set_audio_sample_batch", core.setAudio) && symbol(h, "retro_set_input_poll", core.setPoll) &&
         symbol(h, "retro_set_input_state", core.setState) && symbol(h, "retro_init", core.init) &&
         symbol(h, "retro_deinit", core.deinit) && symbol(h, "retro_api_version", core.apiVersion) &&
         symbol(h, "retro_get_system_info", core.systemInfo) && symbol(h, "retro_get_system_av_info", core.avInfo) &&
         symbol(h, "retro_load_game", core.load) && symbol(h, "retro_unload_game", core.unload) &&
         symbol(h, "retro_run", core.run) && symbol(h, "retro_reset", core.reset) &&
         symbol(h, "retro_serialize_size", core.serializeSize);
}

// What the host, as a front-end, holds while the core runs.
struct Host {
  const Options* options = nullptr;
  std::map<std::string, std::string> variables;  // key -> current value
  std::map<std::string, std::string> declared;   // key -> "Description; values"
  bool variablesChanged = false;
  retro_keyboard_event_t keyboard = nullptr;
  retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
  long frame = 0;  // retro_run calls so far
  long shutdownAt = -1;
  bool frameHanded = false;
  bool gotPicture = false;
  Rgb picture = Rgb(kWidth * kHeight * 3, 0);
  std::vector<int16_t> sound;  // stereo
  bool padDown = false;
  int errors = 0;  // the core's log lines at the error level
};

Host host;
int failures = 0;

constexpr uint64_t kFnvStart = 1469598103934665603ULL;
uint64_t fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}
uint64_t pictureHash = kFnvStart;

// The frames of --expect-video, read as the frames are played.
struct VideoFrames {
  std::FILE* file = nullptr;
  long compared = 0;
  long differing = 0;
  bool ended = false;
  Rgb next = Rgb(kWidth * kHeight * 3, 0);
} reference;

void fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("FAIL: ", stdout);
  std::vprintf(format, args);
  std::fputc('\n', stdout);
  va_end(args);
  ++failures;
}

void logLine(enum retro_log_level level, const char* format, ...) {
  static const char* const names[] = {"DEBUG", "INFO", "WARN", "ERROR"};
  std::va_list args;
  va_start(args, format);
  std::fprintf(stderr, "core %s: ", level <= RETRO_LOG_ERROR ? names[level] : "?");
  std::vfprintf(stderr, format, args);
  va_end(args);
  if (level == RETRO_LOG_ERROR) ++host.errors;
}

bool environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      *static_cast<bool*>(data) = !host.options->noDupe;
      return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = logLine;
      return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      for (auto* v = static_cast<const retro_variable*>(data); v->key != nullptr; ++v) {
        host.declared[v->key] = v->value;
        const std::string text = v->value;
        const size_t values = text.find("; ");
        if (values == std::string::npos) continue;
        host.variables.emplace(v->key, text.substr(values + 2, text.find('|', values) - values - 2));
      }
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* v = static_cast<retro_variable*>(data);
      const auto found = host.variables.find(v->key);
      v->value = found == host.variables.end() ? nullptr : found->second.c_str();
      host.variablesChanged = false;
      return found != host.variables.end();
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = host.variablesChanged;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
      const auto asked = *static_cast<const retro_pixel_format*>(data);
      if (asked != host.options->format) return false;
      host.format = asked;
      return true;
    }
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      *static_cast<const char**>(data) = host.options->system.empty() ? nullptr : host.options->system.c_str();
      return true;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
      host.keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
      return true;
    case RETRO_ENVIRONMENT_SHUTDOWN:
      if (host.shutdownAt < 0) host.shutdownAt = host.frame;
      return true;
    default:
      return false;
  }
}

void video(const void* data, unsigned width, unsigned height, size_t pitch) {
  host.frameHanded = true;
  if (width != kWidth || height != kHeight) {
    fail("frame %ld is %u x %u", host.frame, width, height);
    return;
  }
  if (data == nullptr) {  // the same as the frame before
    if (!host.gotPicture) fail("frame %ld repeats a frame never handed over", host.frame);
    return;
  }
  host.gotPicture = true;
  if (host.options->hashes) {
    pictureHash = kFnvStart;
    for (unsigned y = 0; y < height; ++y)
      pictureHash = fnv(pictureHash, static_cast<const char*>(data) + y * pitch, width * 4);
  }
  // A host that takes every frame whole only looks at those it checks.
  const Options& o = *host.options;
  if (o.noDupe && !o.backgrounds && o.expectVideo.empty() && o.expect.count(host.frame) == 0 &&
      o.save.count(host.frame) == 0)
    return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* out = &host.picture[(static_cast<size_t>(y) * kWidth + x) * 3];
      if (host.format == RETRO_PIXEL_FORMAT_XRGB8888) {
        uint32_t v = 0;
        std::memcpy(&v, bytes + y * pitch + x * 4, 4);
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
      } else {
        uint16_t v = 0;
        std::memcpy(&v, bytes + y * pitch + x * 2, 2);
        // Kept as the 5 and 6 bits; the expected picture is cut down the same way.
        out[0] = static_cast<uint8_t>(v >> 11);
        out[1] = static_cast<uint8_t>(v >> 5 & 0x3f);
        out[2] = static_cast<uint8_t>(v & 0x1f);
      }
    }
  }
}

size_t audio(const int16_t* data, size_t frames) {
  host.sound.insert(host.sound.end(), data, data + 2 * frames);
  return frames;
}

void audioSample(int16_t left, int16_t right) {
  host.sound.push_back(left);
  host.sound.push_back(right);
}

void poll() {}

int16_t inputState(unsigned port, unsigned device, unsigned, unsigned id) {
  return static_cast<int16_t>(port == 0 && device == RETRO_DEVICE_JOYPAD && id == 8 && host.padDown);
}

bool readPng(const std::string& path, Rgb& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  if (image.width != kWidth || image.height != kHeight) {
    png_image_free(&image);
    return false;
  }
  out.assign(PNG_IMAGE_SIZE(image), 0);
  return png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
}

bool writePng(const std::string& path, const Rgb& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// The picture as the host holds it in the format in use.
Rgb inFormat(Rgb rgb) {
  if (host.format != RETRO_PIXEL_FORMAT_XRGB8888) {
    for (size_t i = 0; i < rgb.size(); i += 3) {
      rgb[i] = static_cast<uint8_t>(rgb[i] >> 3);
      rgb[i + 1] = static_cast<uint8_t>(rgb[i + 1] >> 2);
      rgb[i + 2] = static_cast<uint8_t>(rgb[i + 2] >> 3);
    }
  }
  return rgb;
}

void checkFrame(long n, const std::string& path) {
  Rgb expected;
  if (!readPng(path, expected)) {
    fail("%s cannot be read as a 640 x 350 PNG", path.c_str());
    return;
  }
  expected = inFormat(expected);
  long differ = 0, first = -1;
  for (size_t i = 0; i < expected.size(); i += 3) {
    if (std::memcmp(&expected[i], &host.picture[i], 3) != 0) {
      if (first < 0) first = static_cast<long>(i / 3);
      ++differ;
    }
  }
  if (differ != 0) {
    fail("frame %ld: %ld pixels differ from %s, the first at (%ld, %ld)", n, differ, path.c_str(), first % kWidth,
         first / kWidth);
  } else {
    std::printf("frame %ld = %s\n", n, path.c_str());
  }
}

void checkWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The recorder's WAV: a 44-byte header (PCM, mono, 16 bits) and the samples.
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || bytes[22] != 1 || bytes[34] != 16) {
    fail("%s is not a mono 16-bit WAV", path.c_str());
    return;
  }
  uint32_t rate = 0;
  std::memcpy(&rate, bytes.data() + 24, 4);
  if (rate != 48000) fail("%s runs at %u Hz, not 48000", path.c_str(), rate);
  const size_t samples = (bytes.size() - 44) / 2;
  const size_t handed = host.sound.size() / 2;
  const size_t common = std::min(samples, handed);
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < common; ++i) {
    int16_t want = 0;
    std::memcpy(&want, bytes.data() + 44 + 2 * i, 2);
    if (host.sound[2 * i] != want || host.sound[2 * i + 1] != want) {
      if (differ++ == 0) first = i;
    }
  }
  if (differ != 0) {
    fail("%zu of %zu samples differ from %s, the first at %zu", differ, common, path.c_str(), first);
  } else {
    std::printf("samples 0 to %zu = %s\n", common - 1, path.c_str());
  }
}

void setCallbacks(const Core& core) {
  core.setEnvironment(environment);
  core.setVideo(video);
  core.setAudioSample(audioSample);
  core.setAudio(audio);
  core.setPoll(poll);
  core.setState(inputState);
}

void setVariables(const Options& options) {
  host.variables["vesmar_start"] = options.start;
  host.variables["vesmar_calm"] = options.calm ? "on" : "off";
}

// The threads of this process.
size_t threads() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// One frame: the keys the core will read, retro_run, what it handed over.
void runFrame(const Core& core, const Options& options) {
  const bool key = options.keys.count(host.frame + 1) != 0;
  if (key && !options.keysByPad && host.keyboard != nullptr) {
    host.keyboard(true, 'x', 'x', 0);
    host.keyboard(false, 'x', 'x', 0);
  }
  host.padDown = key && options.keysByPad;
  if (options.calmFrom >= 0 && host.frame == options.calmFrom) {
    host.variables["vesmar_calm"] = "on";
    host.variablesChanged = true;
  }
  host.frameHanded = false;
  const size_t before = host.sound.size();
  core.run();
  if (!host.frameHanded) fail("frame %ld: no picture handed over", host.frame);
  if (host.sound.size() - before != 2 * 800) {
    fail("frame %ld: %zu samples handed over, not 800", host.frame, (host.sound.size() - before) / 2);
  }
  if (options.hashes) {
    const uint64_t sound = fnv(kFnvStart, host.sound.data() + before, (host.sound.size() - before) * 2);
    std::printf("frame %ld %016llx %016llx\n", host.frame, static_cast<unsigned long long>(pictureHash),
                static_cast<unsigned long long>(sound));
  }
  const auto expected = options.expect.find(host.frame);
  if (expected != options.expect.end()) checkFrame(host.frame, expected->second);
  if (options.backgrounds) {
    std::map<uint32_t, long> counts;
    for (size_t i = 0; i < host.picture.size(); i += 3) {
      ++counts[uint32_t{host.picture[i]} << 16 | uint32_t{host.picture[i + 1]} << 8 | host.picture[i + 2]];
      if (counts.size() == 1 && counts.begin()->first == 0 && counts.begin()->second * 2 > kWidth * kHeight) break;
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most->first != 0) std::printf("background %ld %06X\n", host.frame, most->first);
  }
  if (reference.file != nullptr && !reference.ended) {
    if (std::fread(reference.next.data(), 1, reference.next.size(), reference.file) != reference.next.size()) {
      reference.ended = true;
    } else {
      ++reference.compared;
      if (inFormat(reference.next) != host.picture && reference.differing++ < 5) {
        fail("frame %ld differs from the video's", host.frame);
      }
    }
  }
  const auto saved = options.save.find(host.frame);
  if (saved != options.save.end() && !writePng(saved->second, host.picture)) {
    fail("%s could not be written", saved->second.c_str());
  }
  ++host.frame;
}

int play(const Options& options) {
  Core core;
  if (!openCore(options.core, core)) return 2;
  if (core.apiVersion() != RETRO_API_VERSION) fail("API version %u", core.apiVersion());
  retro_system_info info{};
  core.systemInfo(&info);
  std::printf("core %s %s\n", info.library_name, info.library_version);
  setCallbacks(core);
  core.init();
  setVariables(options);
  if (host.declared.count("vesmar_calm") == 0 || host.declared.count("vesmar_start") == 0) {
    fail("the core did not declare its options");
  }
  if (!options.expectVideo.empty()) {
    reference.file = options.expectVideo == "-" ? stdin : std::fopen(options.expectVideo.c_str(), "rb");
    if (reference.file == nullptr) fail("%s cannot be read", options.expectVideo.c_str());
  }
  if (!core.load(nullptr)) fail("retro_load_game without content failed");
  retro_system_av_info av{};
  core.avInfo(&av);
  if (av.geometry.base_width != kWidth || av.geometry.base_height != kHeight ||
      av.geometry.aspect_ratio != 4.0F / 3.0F || av.timing.fps != 60.0 || av.timing.sample_rate != 48000.0) {
    fail("av info %u x %u aspect %f, %f fps, %f Hz", av.geometry.base_width, av.geometry.base_height,
         static_cast<double>(av.geometry.aspect_ratio), av.timing.fps, av.timing.sample_rate);
  }
  if (core.serializeSize() != 0) fail("save states of %zu bytes", core.serializeSize());
  while (host.frame < options.frames && host.shutdownAt < 0) runFrame(core, options);
  for (const auto& [n, path] : options.expect) {
    if (n >= host.frame) fail("frame %ld was never reached (%s)", n, path.c_str());
  }
  if (!options.expectWav.empty()) checkWav(options.expectWav);
  if (reference.file != nullptr) {
    if (reference.compared == 0) fail("%s holds no frame", options.expectVideo.c_str());
    if (reference.differing != 0) {
      fail("%ld of %ld frames differ from the video's", reference.differing, reference.compared);
    } else {
      std::printf("frames 0 to %ld = %s\n", reference.compared - 1, options.expectVideo.c_str());
    }
  }
  if (host.shutdownAt >= 0) std::printf("shutdown at frame %ld\n", host.shutdownAt);
  std::printf("frames %ld\n", host.frame);
  core.unload();
  core.deinit();
  dlclose(core.handle);
  return failures == 0 ? 0 : 1;
}

int cycles(const Options& options) {
  const size_t alone = threads();
  for (long cycle = 0; cycle < options.cycles; ++cycle) {
    Core core;
    if (!openCore(options.core, core)) return 2;
    host = Host{};
    host.options = &options;
    setCallbacks(core);
    core.init();
    setVariables(options);
    core.load(nullptr);
    // From none at all to several hundred frames: the title's first moments, its pauses and
    // bursts; every third cycle starts the show again midway.
    const long frames = (cycle * 37) % 420;
    while (host.frame < frames && host.shutdownAt < 0) {
      runFrame(core, options);
      if (cycle % 3 == 2 && host.frame == frames / 2) core.reset();
    }
    core.unload();
    // A thread that has been joined can still be listed for a moment while the kernel lets it
    // go; one left running stays.
    for (int wait = 0; wait < 2000 && threads() != alone; ++wait) usleep(1000);
    if (threads() != alone) fail("cycle %ld: %zu threads after unloading, %zu before", cycle, threads(), alone);
    core.deinit();
    dlclose(core.handle);
  }
  std::printf("cycles %ld\n", options.cycles);
  return failures == 0 ? 0 : 1;
}

bool parse(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.core = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--frames") {
      o.frames = std::atol(value().c_str());
    } else if (arg == "--start") {
      o.start = value();
    } else if (arg == "--calm") {
      o.calm = value() == "on";
    } else if (arg == "--calm-from") {
      o.calmFrom = std::atol(value().c_str());
    } else if (arg == "--system") {
      o.system = value();
    } else if (arg == "--format") {
      const std::string f = value();
      if (f != "xrgb8888" && f != "rgb565") return false;
      o.format = f == "rgb565" ? RETRO_PIXEL_FORMAT_RGB565 : RETRO_PIXEL_FORMAT_XRGB8888;
    } else if (arg == "--key") {
      o.keys.insert(std::atol(value().c_str()));
    } else if (arg == "--key-by") {
      o.keysByPad = value() == "pad";
    } else if (arg == "--expect" || arg == "--save") {
      const long n = std::atol(value().c_str());
      (arg == "--expect" ? o.expect : o.save)[n] = value();
    } else if (arg == "--expect-video") {
      o.expectVideo = value();
    } else if (arg == "--expect-wav") {
      o.expectWav = value();
    } else if (arg == "--backgrounds") {
      o.backgrounds = true;
    } else if (arg == "--hashes") {
      o.hashes = true;
    } else if (arg == "--no-dupe") {
      o.noDupe = true;
    } else if (arg == "--cycles") {
      o.cycles = std::atol(value().c_str());
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // libretro_host --same A.png B.png: whether two pictures show the same colours everywhere.
  if (argc == 4 && std::string(argv[1]) == "--same") {
    Rgb a, b;
    if (!readPng(argv[2], a) || !readPng(argv[3], b)) return 2;
    return a == b ? 0 : 1;
  }
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: libretro_host CORE [--frames N] [--start V] [--calm on|off] [--calm-from N]\n"
                 "  [--system DIR] [--format xrgb8888|rgb565] [--key N]... [--key-by keyboard|pad]\n"
                 "  [--expect N PNG]... [--save N PNG]... [--expect-wav WAV] [--cycles N]\n");
    return 2;
  }
  host.options = &options;
  return options.cycles > 0 ? cycles(options) : play(options);
}
