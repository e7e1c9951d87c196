// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For running the whole show on the real services without waiting: a port whose clock only
// moves when the show waits, and a folder of its own holding a valid picture file.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/port.h"
#include "services/services.h"

namespace vesmar::fakes {

// Waits only advance the clock; no key ever goes down until the show waits for one, and
// then a key is there at the next poll. Counts what it is asked to do.
class FastForwardPort final : public Port {
 public:
  explicit FastForwardPort(double midnightSeconds) : midnight_(midnightSeconds) {}

  double now() override { return now_; }
  double secondsSinceMidnight() override { return midnight_ + now_; }
  bool waitUntil(double until, bool) override {
    if (std::isinf(until)) throw ShowStopped{};  // a wait for ever: nothing would end it
    if (until > now_) now_ = until;
    return false;
  }
  bool takeKey(std::string& key) override {
    ++polls;
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
  }
  void idle() override {
    ++idles;
    if (keys_.empty()) keys_.emplace_back("q");
  }
  void playTone(const ToneEvent& tone) override {
    ++tones;
    toneSeconds += tone.duration;
  }
  void stopSound() override { ++stops; }
  void screenChanged() override {}

  uint64_t polls = 0;
  int idles = 0;
  int stops = 0;
  uint64_t tones = 0;
  double toneSeconds = 0.0;

 private:
  double midnight_;
  double now_ = 0.0;
  std::deque<std::string> keys_;
};

// Runs in a folder of its own that holds a valid picture file, and goes back afterwards.
class InPictureFolder {
 public:
  InPictureFolder() : old_(std::filesystem::current_path()) {
    const std::string name =
        "vesmar-show-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this));
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir_);
    std::ofstream out(dir_ / "vesmar.bin", std::ios::binary);
    for (int i = 0; i < 1427; ++i) {
      // colour, x1, x2, y: a striped band of spans in the banner
      const int16_t record[4] = {static_cast<int16_t>(1 + i % 14), static_cast<int16_t>(20 + i % 300),
                                 static_cast<int16_t>(40 + i % 560), static_cast<int16_t>(i % 50)};
      for (const int16_t v : record) {
        const auto u = static_cast<uint16_t>(v);
        out.put(static_cast<char>(u & 0xFF));
        out.put(static_cast<char>(u >> 8));
      }
    }
    out.close();
    std::filesystem::current_path(dir_);
  }
  ~InPictureFolder() {
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  InPictureFolder(const InPictureFolder&) = delete;
  InPictureFolder& operator=(const InPictureFolder&) = delete;

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

}  // namespace vesmar::fakes
