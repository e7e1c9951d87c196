#include "frontends/sdl/timing_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace vesmar {

std::unique_ptr<TimingLog> TimingLog::fromEnvironment() {
  const char* value = std::getenv("VESMAR_TIMING_FD");
  if (value == nullptr || *value == '\0') return nullptr;
  int fd = -1;
  const char* end = value + std::char_traits<char>::length(value);
  const auto [at, ec] = std::from_chars(value, end, fd);
  // Only a descriptor the caller opened for writing; the standard three are the program's own.
  if (ec != std::errc{} || at != end || fd <= STDERR_FILENO) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return nullptr;
  return std::unique_ptr<TimingLog>(new TimingLog(fd));
}

void TimingLog::sound(int rate, int samples, double lead, double latency) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "sound %d %d %.6f %.6f\n", rate, samples, lead, latency);
  write(line, n);
}

void TimingLog::tone(double start, int frequency, double duration) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "tone %.6f %d %.6f\n", start, frequency, duration);
  write(line, n);
}

void TimingLog::render(Clock::time_point at, size_t samples, double delay) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "render %.6f %zu %.6f\n", seconds(at), samples, delay);
  write(line, n);
}

void TimingLog::frame(Clock::time_point taken, Clock::time_point due, Clock::time_point presented) {
  char line[128];
  const int n =
      std::snprintf(line, sizeof line, "frame %.6f %.6f %.6f\n", seconds(taken), seconds(due), seconds(presented));
  write(line, n);
}

// One write a line, so the lines of the two threads never mix; a log that cannot be written
// is given up, never waited for.
void TimingLog::write(const char* line, int length) {
  const int fd = fd_.load(std::memory_order_relaxed);
  if (fd < 0 || length <= 0) return;
  if (::write(fd, line, static_cast<size_t>(length)) < 0 && errno != EINTR && errno != EAGAIN) fd_.store(-1, std::memory_order_relaxed);
}

}  // namespace vesmar
