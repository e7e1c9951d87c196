// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's timing as a harness outside the program sees it: with VESMAR_TIMING_FD naming an
// open file descriptor, the window writes one line there for the show's start, for the sound
// output it opened, for every tone handed to the speaker, every write to the output and every
// frame presented. Times are seconds of CLOCK_MONOTONIC, the clock a reader of the sound
// server's capture can stamp with too.
//
//   start SECONDS MONOTONIC          the show's start: the time of day it read (seconds since
//                                    midnight, what the recorder's --time takes) and when
//   sound RATE SAMPLES LEAD LATENCY NAME REALTIME
//                                    the output: its rate and buffer, how far ahead tones are
//                                    placed and how far the picture is held back at first,
//                                    seconds; its name; 1 when its thread runs at real-time
//                                    priority
//   tone START FREQUENCY DURATION HANDED
//                                    a tone's start on the show's schedule, and when the show
//                                    handed it over (later than START: the show was held up)
//   render AT SAMPLES DELAY          the output took samples; the picture's delay then
//   frame TAKEN DUE PRESENTED FLASH BACKGROUND
//                                    a frame: the moment it shows, when it was to be shown,
//                                    when it was; 1 when it is held a refresh (its palette
//                                    changed: it may hold a flash, a palette entry set and
//                                    undone at once); the colour (0-63) of attribute 0
//   key AT                           a key that ends the show reached the window
//   reply AT AGE READ WRITE SINK PLAYING POSITION DELAY LIVE
//                                    a timing reply of the sound server, taken in at AT: how
//                                    old it was then (seconds), its read and write indexes
//                                    (bytes), the sink's latency (microseconds), 1 when the
//                                    server said the stream plays; the stream's sample it puts
//                                    at the reply's moment; the picture's delay after it, and
//                                    1 when the clock took it
//   skip AT SAMPLES FROM             the writer, held up beyond what the stream holds, left
//                                    out this many samples before the write that follows;
//                                    the show's moment (port seconds) the first of them was for
//
// The lines are gathered in memory and written by a thread of the log's own, so a slow disk
// holds up neither the show nor the sound; the start comes first, whenever the show reads it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vesmar {

class TimingLog {
 public:
  using Clock = std::chrono::steady_clock;

  // The log VESMAR_TIMING_FD asks for, or none.
  static std::unique_ptr<TimingLog> fromEnvironment();
  ~TimingLog() { close(); }
  TimingLog(const TimingLog&) = delete;
  TimingLog& operator=(const TimingLog&) = delete;

  static double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

  void start(double sinceMidnight, double at);
  void sound(int rate, int samples, double lead, double latency, std::string_view name, bool realtime = false);
  void tone(double start, int frequency, double duration, Clock::time_point handed);
  void render(Clock::time_point at, size_t samples, double delay);
  void skip(Clock::time_point at, int64_t samples, double from);
  void frame(Clock::time_point taken, Clock::time_point due, Clock::time_point presented, bool flash, int background);
  void key(Clock::time_point at);
  void reply(Clock::time_point at, double age, int64_t read, int64_t write, uint64_t sinkMicros, bool playing,
             double position, double delay, bool live);
  // Writes what is gathered and ends the writer.
  void close();

 private:
  explicit TimingLog(int fd);
  void add(const char* line, int length);
  void writer();

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;  // lines not yet written
  std::string start_;    // the start line, once known
  bool started_ = false;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace vesmar
