// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The recorder's files of the screen and the speaker: a still picture, an animation, a sound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontends/kit/calm.h"
#include "services/screen.h"
#include "services/speaker.h"

namespace vesmar::record {

// The files are written to what the caller opened (an output's temporary, standard output);
// `error` says what went wrong, without the file's name.

// An 8-bit indexed PNG of the attributes, its palette the display colours they show.
bool writePng(std::FILE* file, const uint8_t* pixels, const Palette& palette, std::string& error);

// A sample of the speaker in [-1, 1] as 16-bit PCM.
inline int16_t pcmSample(float value) {
  return static_cast<int16_t>(std::lrint(std::clamp(static_cast<double>(value), -1.0, 1.0) * 32767.0));
}

// Mono 16-bit PCM of samples 0 .. count - 1 of the speaker's timeline.
bool writeWav(std::FILE* file, Speaker& speaker, int64_t count, std::string& error);

// An animated GIF of frames taken every 1/fps virtual seconds. Frames that show the same as
// the one before only lengthen it; the others are written as the rectangle that changed, with
// unchanged pixels transparent.
class GifRecorder {
 public:
  // With `calm` the frames are shown as calm mode shows them.
  GifRecorder(int fps, bool calm) : fps_(fps), calm_(calm) {}
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;
  ~GifRecorder();

  // Starts the file on `fd`, which the recorder takes over and closes.
  bool open(int fd, std::string& error);
  // The clock runs from `from` to `to` with the screen unchanged: takes the frames due then.
  void advance(Screen& screen, double from, double to);
  // The recording stopped: the screen as it stands is the last frame.
  bool finish(Screen& screen, std::string& error);
  int64_t framesWritten() const { return written_; }
  uint64_t bytesWritten() const;

 private:
  void sample(Screen& screen);
  void emit(int64_t endIndex);
  void putFrame(int left, int top, int width, int height, int delay, bool transparent);
  int64_t centiseconds(int64_t index) const { return (index * 100 + fps_ / 2) / fps_; }

  int fps_;
  CalmPalette calm_;
  void* gif_ = nullptr;  // the library's handle
  int fd_ = -1;          // the file it writes
  bool failed_ = false;
  int64_t next_ = 0;          // index of the next frame time, index / fps seconds
  bool havePending_ = false;  // a frame waits to learn how long it lasts
  int64_t pendingStart_ = 0;
  bool first_ = true;
  Frame frame_;
  std::vector<uint8_t> pending_;  // display colour per pixel of the waiting frame
  std::vector<uint8_t> shown_;    // display colour per pixel as the written frames leave it
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> row_;
  int64_t written_ = 0;
};

}  // namespace vesmar::record
