// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The speaker through waveOut, the sound output every Windows has (and Wine passes on to
// PulseAudio). Tones come on the port's timeline and are laid onto the device's sample
// timeline a little ahead of what has been handed to the device, so that a tone asked for now
// is never already due. A thread of its own renders each buffer as the device gives it back.
// How long after a moment of the port's clock its sound is heard is measured from where the
// device says it is playing; the picture is shown that much later, so the two go together.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/port.h"
#include "services/speaker.h"

namespace vesmar {

class WaveOut {
 public:
  // How far in the past a tone may start and still sound whole (the port's toneChainGrace).
  static constexpr double kToneChainGrace = 0.050;

  // `now` is the port's clock.
  explicit WaveOut(std::function<double()> now) : now_(std::move(now)) {}
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;
  ~WaveOut() { close(); }

  // Opens the default output and starts it; false with the reason when there is none.
  bool open(std::string& reason);
  void close();
  bool isOpen() const { return device_ != nullptr; }

  void play(const ToneEvent& tone);
  void stop();

  // How long after a moment of the port's clock its sound is heard, seconds. Any thread.
  double delay() const { return delay_.load(std::memory_order_relaxed); }
  int rate() const { return kRate; }

 private:
  static constexpr int kRate = 48000;
  static constexpr int kBlockSamples = 1024;  // 21 ms a buffer
  static constexpr int kBlocks = 6;           // 128 ms handed to the device at a time
  // Positions whose delays the reported delay is the median of.
  static constexpr size_t kDelays = 16;

  void feed();
  void render(WAVEHDR& header);
  void measure();
  void moveBase(double by);

  std::function<double()> now_;
  HWAVEOUT device_ = nullptr;
  HANDLE done_ = nullptr;  // set by the device whenever it gives a buffer back
  std::thread thread_;
  std::atomic<bool> closing_{false};
  std::vector<std::vector<int16_t>> blocks_;
  std::vector<WAVEHDR> headers_;
  std::vector<float> scratch_;

  std::mutex mutex_;  // guards what follows
  std::unique_ptr<Speaker> speaker_;
  double lead_ = 0.0;  // what is handed to the device and a margin, seconds
  double aim_ = 0.0;   // the delay aimed at: the lead, or what the device has shown it needs
  double base_ = 0.0;  // sample n belongs to port time base_ + n / kRate
  int64_t rendered_ = 0;
  std::array<double, kDelays> delays_{};
  size_t delayCount_ = 0;
  double measured_ = 0.0;
  double lastEnd_ = -1.0e300;
  bool lastHeard_ = false;
  double heardUntil_ = -1.0e300;
  std::atomic<double> delay_{0.0};
};

}  // namespace vesmar
