#pragma once
// The window's timing as a harness outside the program sees it: with VESMAR_TIMING_FD naming an
// open file descriptor, the window writes one line there for the sound path it opened, for
// every tone handed to the speaker and for every frame presented. Times are seconds of
// CLOCK_MONOTONIC, the clock a reader of the sound server's capture can stamp with too.
//
//   sound RATE SAMPLES LEAD LATENCY   the device: its rate and buffer, how far ahead tones are
//                                     placed and how far the picture is held back, seconds
//   tone START FREQUENCY DURATION     a tone's start on the show's schedule
//   render AT SAMPLES DELAY           the device asked for samples; the delay it makes
//   frame TAKEN DUE PRESENTED         a frame: when it was taken from the screen, when it was to
//                                     be shown, when it was
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace vesmar {

class TimingLog {
 public:
  using Clock = std::chrono::steady_clock;

  // The log VESMAR_TIMING_FD asks for, or none.
  static std::unique_ptr<TimingLog> fromEnvironment();

  static double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

  void sound(int rate, int samples, double lead, double latency);
  void tone(double start, int frequency, double duration);
  void render(Clock::time_point at, size_t samples, double delay);
  void frame(Clock::time_point taken, Clock::time_point due, Clock::time_point presented);

 private:
  explicit TimingLog(int fd) : fd_(fd) {}
  void write(const char* line, int length);
  std::atomic<int> fd_;
};

}  // namespace vesmar
