// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The call trace: a Services decorator that writes one line for every call the show makes into
// the services it wraps, in the order of the calls, and can cut the show after a number of calls.
// The data file is passed through unwritten.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "services/services.h"

namespace vesmar {

// Builds trace lines in a buffer of its own and hands them to a stdio stream in large blocks.
// Without a stream nothing is formatted at all.
class TraceWriter {
 public:
  explicit TraceWriter(std::FILE* out) : out_(out) {}
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;
  ~TraceWriter() { flush(); }

  bool enabled() const { return out_ != nullptr; }

  TraceWriter& name(std::string_view text);
  TraceWriter& arg(int64_t value);
  TraceWriter& arg(float value);   // shortest text that reads back as the same single
  TraceWriter& arg(double value);  // shortest text that reads back as the same double
  TraceWriter& word(std::string_view text);
  TraceWriter& quoted(std::string_view text);
  TraceWriter& result() { return word("->"); }
  void endLine();

  // Writes out what is buffered; false when the stream reported an error at any time.
  bool flush();

  // The text of the lines buffered since the last flush (for tests).
  std::string_view pending() const { return std::string_view(buffer_, used_); }

 private:
  static constexpr size_t kCapacity = size_t{1} << 16;
  // Room for any one field but a text; texts make room as they go.
  static constexpr size_t kFieldRoom = 64;

  void room(size_t bytes) {
    if (used_ + bytes > kCapacity) flush();
  }
  void space() {
    room(kFieldRoom);
    buffer_[used_++] = ' ';
  }

  std::FILE* out_;
  bool failed_ = false;
  size_t used_ = 0;
  char buffer_[kCapacity];
};

class TracingServices final : public Services {
 public:
  // `out` may be null: the calls are then counted (and cut) but not written.
  TracingServices(Services& inner, std::FILE* out) : inner_(inner), writer_(out) {}

  // The show is stopped (ShowStopped) at the call after the first `limit` calls.
  void setCallLimit(uint64_t limit) { limit_ = limit; }
  // The show is stopped at its next call.
  void requestStop() { limit_ = calls_; }
  uint64_t calls() const { return calls_; }
  bool flush() { return writer_.flush(); }
  const TraceWriter& writer() const { return writer_; }

  void openScreen() override;
  void setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override;
  void setWindow(float x1, float y1, float x2, float y2, YAxis axis) override;
  void plot(Point p, int16_t colour) override;
  void drawLine(Point a, Point b, int16_t colour, Shape shape) override;
  void drawCircle(Point centre, float radius, int16_t colour) override;
  void floodFill(Point seed, int16_t fill, int16_t border) override;
  int16_t pointColour(Point p) override;
  void setPalette(int16_t attribute, int16_t colour) override;
  void clearScreen() override;
  void printLine(std::string_view text) override;
  void tone(int16_t frequency, float durationTicks) override;
  void setForegroundMusic() override;
  void sleepSeconds(int32_t n) override;
  std::string pollKey() override;
  float timerSeconds() override;
  float random() override;
  void seedRandom(double seed) override;
  [[noreturn]] void endShow(EndKind kind) override;
  DataFile openDataFile(const char* name, uint64_t maxBytes) override;
  using Services::endShow;
  using Services::plot;

 private:
  // Counts the call, or stops the show when the limit is reached.
  void enter() {
    if (calls_ >= limit_) throw ShowStopped{};
    ++calls_;
  }

  Services& inner_;
  TraceWriter writer_;
  uint64_t calls_ = 0;
  uint64_t limit_ = std::numeric_limits<uint64_t>::max();
};

}  // namespace vesmar
