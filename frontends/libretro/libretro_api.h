// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The part of the libretro API (version 1) that the core uses, declared from the API's
// documented interface: the entry points a front-end looks up in the core, the callbacks it
// hands over, and the environment commands and structures the core calls for. Values and
// layouts are the API's; nothing here is the core's own.
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VESMAR_RETRO_API extern "C" __declspec(dllexport)
#else
#define VESMAR_RETRO_API extern "C" __attribute__((visibility("default")))
#endif

#define RETRO_API_VERSION 1

// Input devices, and the RetroPad's buttons (ids 0 to 15, B Y Select Start Up Down Left Right
// A X L R L2 R2 L3 R3).
#define RETRO_DEVICE_JOYPAD 1
#define RETRO_DEVICE_ID_JOYPAD_B 0
#define RETRO_DEVICE_ID_JOYPAD_R3 15

// Keys of the keyboard callback that are modifiers and locks (RETROK_NUMLOCK to RETROK_COMPOSE).
#define RETROK_UNKNOWN 0
#define RETROK_NUMLOCK 300
#define RETROK_COMPOSE 314

#define RETRO_REGION_NTSC 0

// Environment commands.
#define RETRO_ENVIRONMENT_GET_CAN_DUPE 3
#define RETRO_ENVIRONMENT_SHUTDOWN 7
#define RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY 9
#define RETRO_ENVIRONMENT_SET_PIXEL_FORMAT 10
#define RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS 11
#define RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK 12
#define RETRO_ENVIRONMENT_GET_VARIABLE 15
#define RETRO_ENVIRONMENT_SET_VARIABLES 16
#define RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE 17
#define RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME 18
#define RETRO_ENVIRONMENT_GET_LOG_INTERFACE 27

enum retro_pixel_format {
  RETRO_PIXEL_FORMAT_0RGB1555 = 0,
  RETRO_PIXEL_FORMAT_XRGB8888 = 1,
  RETRO_PIXEL_FORMAT_RGB565 = 2,
  RETRO_PIXEL_FORMAT_UNKNOWN = 0x7fffffff
};

enum retro_log_level {
  RETRO_LOG_DEBUG = 0,
  RETRO_LOG_INFO,
  RETRO_LOG_WARN,
  RETRO_LOG_ERROR,
  RETRO_LOG_DUMMY = 0x7fffffff
};

extern "C" {

typedef void (*retro_log_printf_t)(enum retro_log_level level, const char* fmt, ...);
struct retro_log_callback {
  retro_log_printf_t log;
};

typedef bool (*retro_environment_t)(unsigned cmd, void* data);
typedef void (*retro_video_refresh_t)(const void* data, unsigned width, unsigned height, size_t pitch);
typedef void (*retro_audio_sample_t)(int16_t left, int16_t right);
typedef size_t (*retro_audio_sample_batch_t)(const int16_t* data, size_t frames);
typedef void (*retro_input_poll_t)(void);
typedef int16_t (*retro_input_state_t)(unsigned port, unsigned device, unsigned index, unsigned id);

typedef void (*retro_keyboard_event_t)(bool down, unsigned keycode, uint32_t character, uint16_t key_modifiers);
struct retro_keyboard_callback {
  retro_keyboard_event_t callback;
};

// A core option: for SET_VARIABLES, `value` is "Description; first|second|...", the first
// value the default; GET_VARIABLE fills in the current value for `key`.
struct retro_variable {
  const char* key;
  const char* value;
};

struct retro_input_descriptor {
  unsigned port;
  unsigned device;
  unsigned index;
  unsigned id;
  const char* description;
};

struct retro_system_info {
  const char* library_name;
  const char* library_version;
  const char* valid_extensions;
  bool need_fullpath;
  bool block_extract;
};

struct retro_game_geometry {
  unsigned base_width;
  unsigned base_height;
  unsigned max_width;
  unsigned max_height;
  float aspect_ratio;
};

struct retro_system_timing {
  double fps;
  double sample_rate;
};

struct retro_system_av_info {
  struct retro_game_geometry geometry;
  struct retro_system_timing timing;
};

struct retro_game_info {
  const char* path;
  const void* data;
  size_t size;
  const char* meta;
};

}  // extern "C"

// The entry points, each looked up by name.
VESMAR_RETRO_API void retro_set_environment(retro_environment_t);
VESMAR_RETRO_API void retro_set_video_refresh(retro_video_refresh_t);
VESMAR_RETRO_API void retro_set_audio_sample(retro_audio_sample_t);
VESMAR_RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t);
VESMAR_RETRO_API void retro_set_input_poll(retro_input_poll_t);
VESMAR_RETRO_API void retro_set_input_state(retro_input_state_t);
VESMAR_RETRO_API void retro_init(void);
VESMAR_RETRO_API void retro_deinit(void);
VESMAR_RETRO_API unsigned retro_api_version(void);
VESMAR_RETRO_API void retro_get_system_info(struct retro_system_info* info);
VESMAR_RETRO_API void retro_get_system_av_info(struct retro_system_av_info* info);
VESMAR_RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device);
VESMAR_RETRO_API void retro_reset(void);
VESMAR_RETRO_API void retro_run(void);
VESMAR_RETRO_API size_t retro_serialize_size(void);
VESMAR_RETRO_API bool retro_serialize(void* data, size_t size);
VESMAR_RETRO_API bool retro_unserialize(const void* data, size_t size);
VESMAR_RETRO_API void retro_cheat_reset(void);
VESMAR_RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code);
VESMAR_RETRO_API bool retro_load_game(const struct retro_game_info* game);
VESMAR_RETRO_API bool retro_load_game_special(unsigned game_type, const struct retro_game_info* info, size_t num_info);
VESMAR_RETRO_API void retro_unload_game(void);
VESMAR_RETRO_API unsigned retro_get_region(void);
VESMAR_RETRO_API void* retro_get_memory_data(unsigned id);
VESMAR_RETRO_API size_t retro_get_memory_size(unsigned id);
