// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl/timing_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace vesmar {

// Turns timing events into text lines and writes them to a file descriptor from a thread of its
// own. The event methods format into a stack buffer and pass the result to add(), which appends it
// to pending_ under mutex_; writer() takes the whole batch under that lock and writes it after
// letting go, so a caller never waits for the write itself. Lines that come before start() are
// held and follow the start line. close() has the writer take what is left, even if no start came,
// and joins it.
std::unique_ptr<TimingLog> TimingLog::fromEnvironment() {
  const char* value = std::getenv("VESMAR_TIMING_FD");
  if (value == nullptr || *value == '\0') return nullptr;
  int fd = -1;
  const char* end = value + std::char_traits<char>::length(value);
  // The whole value must be the number: "7x" stops short of the end, and " 7" or "+7" does not
  // parse at all.
  const auto [at, ec] = std::from_chars(value, end, fd);
  // Only a descriptor the caller opened for writing; the standard three are the program's own.
  if (ec != std::errc{} || at != end || fd <= STDERR_FILENO) return nullptr;
  // F_GETFL fails on a number that is not an open descriptor; the O_ACCMODE mask lets both
  // write-only and read-write through.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return nullptr;
  return std::unique_ptr<TimingLog>(new TimingLog(fd));
}

TimingLog::TimingLog(int fd) : fd_(fd) {
  thread_ = std::thread([this] { writer(); });
}

void TimingLog::start(double sinceMidnight, double at) {
  char line[128];
  // The time of day to the last digit: the recorder given it plays the same show.
  const int n = std::snprintf(line, sizeof line, "start %.17g %.6f\n", sinceMidnight, at);
  {
    std::lock_guard lock(mutex_);
    // The first start stands; a later one is dropped.
    if (started_ || n <= 0) return;
    start_.assign(line, static_cast<size_t>(n));
    started_ = true;
  }
  wake_.notify_one();
}

void TimingLog::sound(int rate, int samples, double lead, double latency, std::string_view name, bool realtime) {
  char line[192];
  const int n = std::snprintf(line, sizeof line, "sound %d %d %.6f %.6f %.*s %d\n", rate, samples, lead, latency,
                              static_cast<int>(name.size()), name.data(), realtime ? 1 : 0);
  add(line, n);
}

void TimingLog::tone(double start, int frequency, double duration, Clock::time_point handed) {
  char line[128];
  const int n =
      std::snprintf(line, sizeof line, "tone %.6f %d %.6f %.6f\n", start, frequency, duration, seconds(handed));
  add(line, n);
}

void TimingLog::key(Clock::time_point at) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "key %.6f\n", seconds(at));
  add(line, n);
}

void TimingLog::reply(Clock::time_point at, double age, int64_t read, int64_t write, uint64_t sinkMicros, bool playing,
                      double position, double delay, bool live) {
  char line[192];
  const int n =
      std::snprintf(line, sizeof line, "reply %.6f %.6f %lld %lld %llu %d %.1f %.6f %d\n", seconds(at), age,
                    static_cast<long long>(read), static_cast<long long>(write),
                    static_cast<unsigned long long>(sinkMicros), playing ? 1 : 0, position, delay, live ? 1 : 0);
  add(line, n);
}

void TimingLog::render(Clock::time_point at, size_t samples, double delay) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "render %.6f %zu %.6f\n", seconds(at), samples, delay);
  add(line, n);
}

void TimingLog::skip(Clock::time_point at, int64_t samples, double from) {
  char line[96];
  const int n =
      std::snprintf(line, sizeof line, "skip %.6f %lld %.6f\n", seconds(at), static_cast<long long>(samples), from);
  add(line, n);
}

void TimingLog::frame(Clock::time_point taken, Clock::time_point due, Clock::time_point presented, bool flash,
                      int background) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "frame %.6f %.6f %.6f %d %d\n", seconds(taken), seconds(due),
                              seconds(presented), flash ? 1 : 0, background);
  add(line, n);
}

void TimingLog::add(const char* line, int length) {
  if (length <= 0) return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // One wake per batch is enough: if lines are already waiting, the add that found pending_
    // empty has notified, or start() has.
    wake = pending_.empty() && started_;
    pending_.append(line, static_cast<size_t>(length));
  }
  if (wake) wake_.notify_one();
}

void TimingLog::close() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit close(), finds closing_ set and
    // leaves the join to the first.
    if (closing_ || !thread_.joinable()) return;
    closing_ = true;
  }
  wake_.notify_one();
  // Joined with mutex_ released, since the writer needs it to take the last batch.
  thread_.join();
}

// Writes whatever has gathered, the start first; a log that cannot be written is given up,
// never waited for.
void TimingLog::writer() {
  std::string out;
  bool startWritten = false;
  for (;;) {
    bool last = false;
    {
      std::unique_lock lock(mutex_);
      // The start line alone is reason to wake, even with nothing pending.
      wake_.wait(lock, [&] { return closing_ || (started_ && (!startWritten || !pending_.empty())); });
      if (!startWritten && started_) {
        out = start_;
        startWritten = true;
      }
      out += pending_;
      pending_.clear();
      // Read under the same lock as the batch, so every line added before closing_ was set is in
      // this last one.
      last = closing_;
    }
    size_t done = 0;
    while (fd_ >= 0 && done < out.size()) {
      // A write may take only part: with 60 of 100 bytes taken, the next goes on from byte 60 with
      // the 40 left.
      const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        // From here on batches are still taken and cleared but not written, so pending_ does not
        // grow and close() can still join.
        fd_ = -1;
      }
    }
    out.clear();
    if (last) return;
  }
}

}  // namespace vesmar
