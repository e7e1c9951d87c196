// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The show as a video file with its sound: frames at a constant 60 a second of the virtual
// clock, sound from the same speaker at 48 kHz, encoded with FFmpeg's libraries.
//
// Replaying the show costs little next to encoding it, so the frames are encoded in stretches
// of five seconds, each opening with a key frame, by several workers at once: each worker
// plays the show again from its start, with the same start time and keys, and encodes the
// stretches it takes on the way. The stretches' packets are written in order into one file,
// and the sound, encoded once for the whole show, is woven in between. The stretches and the
// encoders' settings are the same whatever the number of workers, and so is the file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/screen.h"
#include "services/speaker.h"

namespace vesmar::record {

inline constexpr int kVideoFps = 60;
inline constexpr int kVideoSampleRate = 48000;
inline constexpr int kSamplesPerFrame = kVideoSampleRate / kVideoFps;  // 800
// Every this many frames the first run notes how many service calls the show had made, and
// every replay checks that it had made as many.
inline constexpr int64_t kCheckpointFrames = 60;

enum class VideoFormat {
  Mp4,   // H.264 and AAC
  WebM,  // VP9 and Opus
  Mkv,   // lossless: FFV1 and FLAC
  Avi,   // lossless: ZMBV and PCM
};

// The format a file name asks for, by its extension; nothing for an unknown one.
std::optional<VideoFormat> videoFormatFor(const std::string& path);

struct VideoSettings {
  int scale = 0;       // 1, 2 or 4; 0: the format's own (2 for lossy, 1 for lossless)
  int quality = -1;    // the encoder's constant-quality level (x264/VP9 crf); -1: the default
  std::string preset;  // the encoder's speed preset; empty: the default
  int workers = 0;     // processors to use; 0: each one this process may run on
  bool calm = false;   // the frames as calm mode shows them
};

// Checks `settings` against `format` (quality range, preset names); says what is wrong.
bool checkVideoSettings(VideoFormat format, const VideoSettings& settings, std::string& error);

// Frame n shows the screen at n / 60 s: how a run hands its frames over. Called for every
// advance of the virtual clock from `from` to `to` with the screen as it stands meanwhile
// and the number of service calls the show has made. May throw ShowStopped to end the run.
using AdvanceHook = std::function<void(Screen& screen, double from, double to, uint64_t calls)>;
// Plays the show from its start, exactly as the first run did, with `hook` on every advance.
using Replay = std::function<void(const AdvanceHook& hook)>;

// Counts the frames of the first run and takes its checkpoints.
class FrameClock {
 public:
  void advance(double to, uint64_t calls);
  int64_t frames() const { return next_; }
  const std::vector<uint64_t>& checkpoints() const { return checkpoints_; }

 private:
  int64_t next_ = 0;
  std::vector<uint64_t> checkpoints_;
};

// Virtual time of frame n.
inline double frameTime(int64_t n) { return static_cast<double>(n) / kVideoFps; }

class VideoWriter {
 public:
  VideoWriter(std::string path, VideoFormat format, VideoSettings settings);
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();  // an unfinished file is removed

  // Creates the file under a temporary name beside `path` and sets up the encoders.
  bool open(std::string& error);

  // Encodes `clock.frames()` frames, replayed by the workers, and the first run's sound from
  // `speaker` (at 48 kHz), then gives the file its name. `progress` hears of the virtual
  // seconds encoded so far and may ask for the bytes written.
  bool write(const FrameClock& clock, Speaker& speaker, const Replay& replay,
             const std::function<void(double seconds)>& progress, std::string& error);

  // Bytes written so far; once the file is done, its size.
  uint64_t bytesWritten() const;
  int workers() const { return workers_; }
  // Encoders at work side by side (an H.264 encoder takes several processors).
  int encoders() const { return encoders_; }
  int64_t stretches() const { return stretches_; }

 private:
  struct State;
  std::string path_;
  VideoFormat format_;
  VideoSettings settings_;
  int workers_ = 1;
  int encoders_ = 1;
  int64_t stretches_ = 0;
  uint64_t finalBytes_ = 0;
  State* state_ = nullptr;
};

}  // namespace vesmar::record
