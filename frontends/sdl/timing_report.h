// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a sound server's timing reply says the stream was heard, and when.
//
// A reply carries the server's read index and the sink's latency as of the moment the server
// made it (its own time of day, which on one machine is this process's time of day too). The
// sample heard then is the read index less the sink's latency. It is placed at that moment,
// not at the moment the reply was read: a reply read late (the client's thread not run for a
// while) or a request answered late (the server busy) says where the sound was when it was
// made, and time spent on the way in either direction moves nothing.
#include <cstdint>

namespace vesmar {

struct TimingReply {
  int64_t readIndex = 0;    // bytes the server has taken from the stream
  uint64_t sinkMicros = 0;  // the sink's latency behind what it took
  int64_t madeMicros = 0;   // time of day the reply was made, microseconds
};

struct HeardReport {
  double at = 0.0;        // port time
  double position = 0.0;  // the stream's sample heard then (fractional)
};

// `wallMicros` and `portNow` are the time of day and the port's clock read together now.
inline HeardReport heardAt(const TimingReply& reply, int rate, int bytesPerFrame, int64_t wallMicros, double portNow) {
  HeardReport report;
  report.at = portNow - static_cast<double>(wallMicros - reply.madeMicros) / 1e6;
  report.position = static_cast<double>(reply.readIndex / bytesPerFrame) -
                    static_cast<double>(reply.sinkMicros) * static_cast<double>(rate) / 1e6;
  return report;
}

}  // namespace vesmar
