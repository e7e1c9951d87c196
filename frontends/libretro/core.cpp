// SPDX-License-Identifier: GPL-2.0-or-later
// vesmar as a libretro core: the show played with no content, one frame of its clock and that
// frame's sound on every retro_run (see stepped_show.h), keys and pad buttons as the show's
// keys, and a request to the front-end to shut down when the show has ended.
#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "frontends/kit/calm.h"
#include "frontends/kit/local_clock.h"
#include "frontends/kit/pixels.h"
#include "frontends/kit/programs.h"
#include "frontends/kit/show_outcome.h"
#include "frontends/libretro/libretro_api.h"
#include "frontends/libretro/stepped_show.h"
#include "frontends/record/pictures.h"
#include "services/machine.h"
#include "services/screen.h"

namespace vesmar::libretro {
namespace {

constexpr const char* kCoreName = "vesmar";
constexpr const char* kCalmKey = "vesmar_calm";
constexpr const char* kStartKey = "vesmar_start";
// RetroPads looked at for a button: a few players' worth.
constexpr unsigned kPads = 4;

retro_environment_t environment = nullptr;
retro_video_refresh_t videoOut = nullptr;
retro_audio_sample_batch_t audioOut = nullptr;
retro_input_poll_t inputPoll = nullptr;
retro_input_state_t inputState = nullptr;
retro_log_printf_t logOut = nullptr;

// A line of the log as it stands ("vesmar: ..." already), through the front-end's log.
void logText(retro_log_level level, const std::string& line) {
  if (logOut != nullptr) {
    logOut(level, "%s\n", line.c_str());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void logLine(retro_log_level level, const std::string& text) { logText(level, std::string(kCoreName) + ": " + text); }

// The show's start option: "clock", or a time of day every half hour ("12:00" is 43200 s).
std::string startValues() {
  std::string values = "Show (the time of day it starts at: the clock's, or a fixed one to watch a show again); clock";
  for (int half = 0; half < 48; ++half) {
    char text[8];
    std::snprintf(text, sizeof text, "|%02d:%02d", half / 2, half % 2 * 30);
    values += text;
  }
  return values;
}

std::optional<double> fixedStart(const char* value) {
  int hours = 0, minutes = 0;
  if (value == nullptr || std::sscanf(value, "%d:%d", &hours, &minutes) != 2) return std::nullopt;
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
  return hours * 3600.0 + minutes * 60.0;
}

const char* variable(const char* key) {
  retro_variable var{key, nullptr};
  if (environment == nullptr || !environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var)) return nullptr;
  return var.value;
}

// The directory this core was loaded from.
std::string coreDirectory() {
  std::string path;
#if defined(_WIN32)
  HMODULE module = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&coreDirectory), &module)) {
    char buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) path.assign(buffer, length);
  }
  const size_t slash = path.find_last_of("/\\");
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&retro_run), &info) != 0 && info.dli_fname != nullptr) path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return path.empty() ? std::string() : ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// The data directory of the install the core sits in, when it sits in the install's core
// directory: the prefix is what is left of the core's directory without that one, as the
// programs find theirs from their own place (so a moved tree still works). Empty otherwise.
std::string installDataDirectory(const std::string& coreDir) {
#if defined(VESMAR_INSTALL_LIBRETRO_DIR) && defined(VESMAR_INSTALL_DATA_DIR)
  const std::string data = VESMAR_INSTALL_DATA_DIR;
  const std::string tail = std::string("/") + VESMAR_INSTALL_LIBRETRO_DIR;
  std::string dir = std::filesystem::path(coreDir).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (data.empty() || tail.size() < 2 || dir.size() <= tail.size() || !dir.ends_with(tail)) return {};
  return dir.substr(0, dir.size() - tail.size()) + "/" + data;
#else
  (void)coreDir;
  return {};
#endif
}

// One frame's pixels in the front-end's format, from the attributes and the palette shown.
// Only the rows whose attributes changed since the last frame are converted again, unless the
// palette changed too.
class Picture {
 public:
  explicit Picture(PixelFormat format) : table_(format) {
    if (format == PixelFormat::Xrgb8888) {
      wide_.assign(kScreenWidth * kScreenHeight, 0);
    } else {
      narrow_.assign(kScreenWidth * kScreenHeight, 0);
    }
  }
  size_t pitch() const { return static_cast<size_t>(kScreenWidth) * static_cast<size_t>(table_.bytesPerPixel()); }
  const void* data() const {
    return wide_.empty() ? static_cast<const void*>(narrow_.data()) : static_cast<const void*>(wide_.data());
  }

  void fill(const uint8_t* pixels, const Palette& palette) {
    const bool all = palette_ != palette;
    if (all) {
      palette_ = palette;
      values_ = table_.attributes(palette);
    }
    for (size_t y = 0; y < kScreenHeight; ++y) {
      const uint8_t* row = pixels + y * kScreenWidth;
      uint8_t* seen = attributes_.data() + y * kScreenWidth;
      if (!all && std::memcmp(row, seen, kScreenWidth) == 0) continue;
      std::memcpy(seen, row, kScreenWidth);
      if (!wide_.empty()) {
        convert(row, wide_.data() + y * kScreenWidth);
      } else {
        convert(row, narrow_.data() + y * kScreenWidth);
      }
    }
  }

 private:
  template <class Pixel>
  void convert(const uint8_t* row, Pixel* out) const {
    std::array<Pixel, 16> value{};
    for (size_t a = 0; a < 16; ++a) value[a] = static_cast<Pixel>(values_[a]);
    for (size_t x = 0; x < kScreenWidth; ++x) out[x] = value[row[x] & 15];
  }

  PixelTable table_;
  std::optional<Palette> palette_;
  std::array<uint32_t, 16> values_{};
  std::vector<uint8_t> attributes_ = std::vector<uint8_t>(kScreenWidth * kScreenHeight, 0);
  std::vector<uint32_t> wide_;
  std::vector<uint16_t> narrow_;
};

// Everything a loaded show holds.
struct Session {
  std::unique_ptr<SteppedShow> show;
  CalmPalette calm;
  std::optional<Picture> picture;
  std::optional<Palette> shownPalette;  // of the last picture handed over
  std::array<int16_t, 2 * kSamplesPerFrame> sound{};
  std::bitset<16 * kPads> buttonsHeld;
  bool shutdownAsked = false;
  bool reported = false;  // the end (or the data file's failure) is in the log
  std::vector<DataFilePlace> dataDirs;
};

std::unique_ptr<Session> session;
bool canDupe = false;

// Keys from the keyboard callback, which the front-end may call from another thread.
std::atomic<bool> keyWentDown{false};
std::bitset<512> keysHeld;

void keyboardEvent(bool down, unsigned keycode, uint32_t character, uint16_t) {
  if (keycode >= RETROK_NUMLOCK && keycode <= RETROK_COMPOSE) return;  // modifiers and locks alone
  if (keycode == RETROK_UNKNOWN) {
    if (down && character != 0) keyWentDown = true;
    return;
  }
  const size_t k = std::min<size_t>(keycode, keysHeld.size() - 1);
  if (down && !keysHeld[k]) keyWentDown = true;
  keysHeld[k] = down;
}

// Whether a key or a pad button went down since the last frame.
bool pressedSinceLastFrame(Session& s) {
  bool pressed = keyWentDown.exchange(false);
  if (inputPoll != nullptr) inputPoll();
  if (inputState != nullptr) {
    for (unsigned pad = 0; pad < kPads; ++pad) {
      for (unsigned id = RETRO_DEVICE_ID_JOYPAD_B; id <= RETRO_DEVICE_ID_JOYPAD_R3; ++id) {
        const bool down = inputState(pad, RETRO_DEVICE_JOYPAD, 0, id) != 0;
        const size_t bit = pad * 16 + id;
        if (down && !s.buttonsHeld[bit]) pressed = true;
        s.buttonsHeld[bit] = down;
      }
    }
  }
  return pressed;
}

void startShow(Session& s) {
  const std::optional<double> fixed = fixedStart(variable(kStartKey));
  ShowSetup setup;
  // The clock's time in whole hundredths, as a time typed for the recorder's --time is: the
  // log's figure plays the same show again there.
  setup.startSeconds = fixed ? *fixed : static_cast<double>(timerHundredths(localSecondsSinceMidnight())) / 100.0;
  setup.firstDataDirs = s.dataDirs;
  s.show.reset();
  s.show = std::make_unique<SteppedShow>(setup);
  s.shownPalette.reset();
  s.shutdownAsked = false;
  s.reported = false;
  // The show's number: the hundredths of a second since midnight it starts at, which replay it
  // anywhere (vesmar --show, vesmar-record --time, the page's ?show=).
  char text[160];
  std::snprintf(text, sizeof text, "%s: show %.2f (%s)", versionLine(kCoreName).c_str(), setup.startSeconds,
                fixed ? "a fixed start" : "the clock's time of day");
  logText(RETRO_LOG_INFO, text);
}

void updateCalm(Session& s) {
  const char* value = variable(kCalmKey);
  s.calm.setOn(value != nullptr && std::strcmp(value, "on") == 0);
}

void reportEnd(Session& s) {
  if (s.reported) return;
  s.reported = true;
  const SteppedShow& show = *s.show;
  std::istringstream lines(outcomeReport(kCoreName, *show.ended()));
  for (std::string line; std::getline(lines, line);) logText(RETRO_LOG_ERROR, line);
  if (show.ended()->kind == ShowOutcome::Kind::Ended) {
    char text[64];
    std::snprintf(text, sizeof text, "the show ended at frame %lld", static_cast<long long>(show.frames() - 1));
    logLine(RETRO_LOG_INFO, text);
  }
}

void handFrame(Session& s) {
  const SteppedShow& show = *s.show;
  const Palette shown = s.calm.shown(show.frame());
  if (show.repeats() && s.shownPalette == shown && canDupe) {
    videoOut(nullptr, kScreenWidth, kScreenHeight, s.picture->pitch());
    return;
  }
  if (!show.repeats() || s.shownPalette != shown) s.picture->fill(show.frame().pixels.data(), shown);
  s.shownPalette = shown;
  videoOut(s.picture->data(), kScreenWidth, kScreenHeight, s.picture->pitch());
}

void handSound(Session& s) {
  const float* samples = s.show->samples();
  for (size_t i = 0; i < kSamplesPerFrame; ++i) {
    // The recorder's WAV writes the same 16-bit samples; both channels carry the speaker.
    const int16_t value = record::pcmSample(samples[i]);
    s.sound[2 * i] = value;
    s.sound[2 * i + 1] = value;
  }
  size_t sent = 0;
  while (sent < kSamplesPerFrame) {
    const size_t taken = audioOut(s.sound.data() + 2 * sent, kSamplesPerFrame - sent);
    if (taken == 0) break;
    sent += taken;
  }
}

}  // namespace
}  // namespace vesmar::libretro

using namespace vesmar::libretro;

VESMAR_RETRO_API void retro_set_environment(retro_environment_t cb) {
  environment = cb;
  bool noGame = true;
  cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
  static const std::string start = startValues();
  static const retro_variable variables[] = {
      {kCalmKey, "Calm mode (no flashing background); off|on"},
      {kStartKey, start.c_str()},
      {nullptr, nullptr},
  };
  cb(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables));
  // A front-end may hand its environment over again; the log stays as it was given.
  retro_log_callback log{};
  if (cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) && log.log != nullptr) logOut = log.log;
}

VESMAR_RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { videoOut = cb; }
VESMAR_RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
VESMAR_RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audioOut = cb; }
VESMAR_RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { inputPoll = cb; }
VESMAR_RETRO_API void retro_set_input_state(retro_input_state_t cb) { inputState = cb; }

VESMAR_RETRO_API void retro_init(void) {}

VESMAR_RETRO_API void retro_deinit(void) { session.reset(); }

VESMAR_RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

VESMAR_RETRO_API void retro_get_system_info(retro_system_info* info) {
  *info = {};
  info->library_name = kCoreName;
  info->library_version = vesmar::kVersion;
  info->valid_extensions = "";
  info->need_fullpath = false;
  info->block_extract = false;
}

VESMAR_RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  *info = {};
  info->geometry.base_width = vesmar::kScreenWidth;
  info->geometry.base_height = vesmar::kScreenHeight;
  info->geometry.max_width = vesmar::kScreenWidth;
  info->geometry.max_height = vesmar::kScreenHeight;
  info->geometry.aspect_ratio = 4.0F / 3.0F;
  info->timing.fps = kFramesPerSecond;
  info->timing.sample_rate = kSampleRate;
}

VESMAR_RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

VESMAR_RETRO_API bool retro_load_game(const retro_game_info*) {
  auto s = std::make_unique<Session>();
  // XRGB8888, else RGB565 (the API's default, 0RGB1555, is one it calls deprecated).
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
    format = RETRO_PIXEL_FORMAT_RGB565;
    if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
      logLine(RETRO_LOG_ERROR, "the front-end takes neither XRGB8888 nor RGB565 pixels");
      return false;
    }
  }
  s->picture.emplace(format == RETRO_PIXEL_FORMAT_XRGB8888 ? vesmar::PixelFormat::Xrgb8888
                                                           : vesmar::PixelFormat::Rgb565);
  canDupe = false;
  if (!environment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &canDupe)) canDupe = false;

  static const retro_input_descriptor descriptors[] = {
      {0, RETRO_DEVICE_JOYPAD, 0, 3, "Any button: end the show (after the title)"},
      {0, 0, 0, 0, nullptr},
  };
  environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(descriptors));
  keyWentDown = false;
  keysHeld.reset();
  retro_keyboard_callback keyboard{keyboardEvent};
  environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);

  // vesmar.bin: the front-end's system directory, then beside the core, then the data
  // directory of the install the core is part of, then the usual places.
  const char* system = nullptr;
  if (environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &system) && system != nullptr && *system != '\0') {
    s->dataDirs.push_back({system, "the front-end's system directory"});
  }
  const std::string own = coreDirectory();
  if (!own.empty()) s->dataDirs.push_back({own, "beside the core"});
  const std::string installed = installDataDirectory(own);
  if (!installed.empty()) s->dataDirs.push_back({installed, "the core's install"});

  updateCalm(*s);
  startShow(*s);
  session = std::move(s);
  return true;
}

VESMAR_RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

VESMAR_RETRO_API void retro_unload_game(void) { session.reset(); }

VESMAR_RETRO_API void retro_reset(void) {
  if (session) startShow(*session);
}

VESMAR_RETRO_API void retro_run(void) {
  if (!session) return;
  Session& s = *session;
  bool updated = false;
  if (environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) updateCalm(s);

  const bool pressed = pressedSinceLastFrame(s);
  s.show->step(pressed);
  handFrame(s);
  handSound(s);

  const vesmar::ShowOutcome* ended = s.show->ended();
  if (ended == nullptr) return;
  reportEnd(s);
  // A show that ended asks the front-end to close it; the data file's message stays up until
  // a key or a button goes down.
  const bool done = ended->kind != vesmar::ShowOutcome::Kind::DataFileFailed || pressed;
  if (done && !s.shutdownAsked) {
    s.shutdownAsked = true;
    environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
  }
}

// Save states: the show's state is its own call stack on its thread (the show is one straight
// sequence, not a record that could be written out), so the only way back to a frame is to play
// the show again from its start to there, up to a whole show's replay for one load. Rewind and
// run-ahead save and load a state every frame, which that could never serve: there are none.
VESMAR_RETRO_API size_t retro_serialize_size(void) { return 0; }
VESMAR_RETRO_API bool retro_serialize(void*, size_t) { return false; }
VESMAR_RETRO_API bool retro_unserialize(const void*, size_t) { return false; }

VESMAR_RETRO_API void retro_cheat_reset(void) {}
VESMAR_RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}
VESMAR_RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }
VESMAR_RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
VESMAR_RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }
