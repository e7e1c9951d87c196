// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl/pulse_out.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frontends/sdl/realtime.h"
#include "frontends/sdl/timing_report.h"

namespace vesmar {
namespace {

// How long open waits for a server that does not answer.
constexpr double kOpenSeconds = 5.0;

// The loop's lock, held for a scope.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Locked() { pa_threaded_mainloop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace

bool PulseOut::configured() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server != nullptr && *server != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  return stat((std::string(runtime) + "/pulse/native").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool PulseOut::open(std::string& reason) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
    reason = "PulseAudio: cannot start its client's thread";
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return false;
  }
  {
    Locked lock(loop_);
    opening_ = true;
    openedAt_ = now_();
    if (connect()) {
      retryLater();
      while (!streaming_ && !failed_) pa_threaded_mainloop_wait(loop_);
    } else {
      failed_ = true;
    }
    opening_ = false;
    reason = "PulseAudio: " + error_;
  }
  if (failed_) {
    close();
    return false;
  }
  return true;
}

bool PulseOut::connect() {
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vesmar");
  if (context_ == nullptr) {
    error_ = "cannot make a connection";
    return false;
  }
  pa_context_set_state_callback(context_, &PulseOut::onContext, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error_ = pa_strerror(pa_context_errno(context_));
    dropConnection();
    return false;
  }
  return true;
}

void PulseOut::onContext(pa_context* context, void* self) {
  auto& out = *static_cast<PulseOut*>(self);
  if (out.closing_ || context != out.context_) return;
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      if (out.clock_) {
        out.startStream();
      } else {
        pa_operation* op = pa_context_get_server_info(context, &PulseOut::onServer, self);
        if (op != nullptr) pa_operation_unref(op);
      }
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      out.error_ = pa_strerror(pa_context_errno(context));
      out.lost("the connection");
      break;
    default:
      break;
  }
}

// The server's own rate, so nothing resamples the speaker's edges.
void PulseOut::onServer(pa_context* context, const pa_server_info* info, void* self) {
  auto& out = *static_cast<PulseOut*>(self);
  if (out.closing_ || context != out.context_) return;
  if (info != nullptr && info->sample_spec.rate >= 22050 && info->sample_spec.rate <= 192000) {
    out.rate_ = static_cast<int>(info->sample_spec.rate);
  }
  out.startStream();
}

void PulseOut::startStream() {
  if (!clock_) {
    target_ = static_cast<int>(std::lround(rate_ * kBufferSeconds));
    clock_ = std::make_unique<SoundClock>(rate_, kSpare, kBufferSeconds);
    clock_->expect(kBufferSeconds);
    speaker_ = std::make_unique<Speaker>(rate_);
  } else {
    clock_->newStream();
  }
  lastReply_ = -1;
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(rate_), 1};
  stream_ = pa_stream_new(context_, "vesmar", &spec, nullptr);
  if (stream_ == nullptr) {
    error_ = pa_strerror(pa_context_errno(context_));
    lost("the stream");
    return;
  }
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(target_ * sizeof(float));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(std::lround(rate_ * kRequestSeconds) * sizeof(float));
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_stream_set_state_callback(stream_, &PulseOut::onStream, this);
  pa_stream_set_write_callback(stream_, &PulseOut::onWrite, this);
  // Early requests: the sink plays in blocks of a request, not of most of the buffer, so what
  // it has taken is heard soon after (a null sink's monitor hears it when it is taken); the
  // stream still holds the whole buffer against a busy machine.
  // No interpolation: the client library places each reply at the moment it reads it less
  // the request's way there, so a reply read late or answered late (a busy machine) puts the
  // sound tens of milliseconds early, and its smoothing holds that for a second or more. Each
  // reply is placed here by the moment the server made it instead (see timing_report.h).
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_EARLY_REQUESTS);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    error_ = pa_strerror(pa_context_errno(context_));
    lost("the stream");
  }
}

void PulseOut::onStream(pa_stream* stream, void* self) {
  auto& out = *static_cast<PulseOut*>(self);
  if (out.closing_ || stream != out.stream_) return;
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      out.streaming_ = true;
      out.silentSince_ = -1.0;
      out.askTimingLater();
      pa_threaded_mainloop_signal(out.loop_, 0);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      out.error_ = pa_strerror(pa_context_errno(out.context_));
      out.lost("the stream");
      break;
    default:
      break;
  }
}

// The connection or the stream went away (or never came): silent until it is back.
void PulseOut::lost(const char*) {
  streaming_ = false;
  if (clock_) clock_->noReport();
  if (opening_) {
    failed_ = true;
    pa_threaded_mainloop_signal(loop_, 0);
    return;
  }
  if (silentSince_ < 0) silentSince_ = now_();
  retryLater();
}

// The server's position, asked for anew every 20 ms: the library on its own asks only every
// second or so, and each reply is one report of the clock's median.
void PulseOut::askTimingLater() {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval tv {};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, static_cast<pa_usec_t>(kTimingSeconds * 1e6));
  if (timing_ == nullptr) {
    timing_ = api->time_new(api, &tv, &PulseOut::onTiming, this);
  } else {
    api->time_restart(timing_, &tv);
  }
}

void PulseOut::onTiming(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto& out = *static_cast<PulseOut*>(self);
  if (out.closing_ || !out.streaming_ || out.stream_ == nullptr) return;
  if (out.timingAsked_ == nullptr || pa_operation_get_state(out.timingAsked_) != PA_OPERATION_RUNNING) {
    if (out.timingAsked_ != nullptr) pa_operation_unref(out.timingAsked_);
    out.timingAsked_ = pa_stream_update_timing_info(out.stream_, nullptr, nullptr);
  }
  out.askTimingLater();
}

void PulseOut::retryLater() {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval tv {};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, static_cast<pa_usec_t>(kRetrySeconds * 1e6));
  if (retry_ == nullptr) {
    retry_ = api->time_new(api, &tv, &PulseOut::onRetry, this);
  } else {
    api->time_restart(retry_, &tv);
  }
}

// Every quarter of a second while there is no sound: once a second has gone by, one line says
// so; a connection that failed is tried again.
void PulseOut::onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto& out = *static_cast<PulseOut*>(self);
  if (out.closing_) return;
  const double now = out.now_();
  if (out.opening_) {
    if (now - out.openedAt_ >= kOpenSeconds && !out.streaming_) {
      out.error_ = "the server does not answer";
      out.failed_ = true;
      pa_threaded_mainloop_signal(out.loop_, 0);
      return;
    }
    out.retryLater();
    return;
  }
  if (out.streaming_) return;
  if (!out.toldSilent_ && out.silentSince_ >= 0 && now - out.silentSince_ >= kSilentSeconds) {
    std::fprintf(stderr, "vesmar: the sound went away, the show goes on silently (PulseAudio: %s)\n",
                 out.error_.c_str());
    out.toldSilent_ = true;
  }
  const bool failed = out.context_ == nullptr || pa_context_get_state(out.context_) == PA_CONTEXT_FAILED ||
                      pa_context_get_state(out.context_) == PA_CONTEXT_TERMINATED;
  const bool streamFailed = out.stream_ != nullptr && (pa_stream_get_state(out.stream_) == PA_STREAM_FAILED ||
                                                       pa_stream_get_state(out.stream_) == PA_STREAM_TERMINATED);
  if (failed) {
    out.dropConnection();
    out.connect();
  } else if (streamFailed && pa_context_get_state(out.context_) == PA_CONTEXT_READY) {
    pa_stream_set_state_callback(out.stream_, nullptr, nullptr);
    pa_stream_set_write_callback(out.stream_, nullptr, nullptr);
    pa_stream_unref(out.stream_);
    out.stream_ = nullptr;
    out.startStream();
  }
  out.retryLater();
}

void PulseOut::dropConnection() {
  if (timingAsked_ != nullptr) {
    pa_operation_cancel(timingAsked_);
    pa_operation_unref(timingAsked_);
    timingAsked_ = nullptr;
  }
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  streaming_ = false;
}

// The stream's thread wakes the sound: where the system lets it, it goes ahead of ordinary
// work, as a sound server's own clients do; otherwise it stays as it is, and the timing log
// says so.
void PulseOut::askPriority() {
  priorityAsked_ = true;
  realtime_ = askRealtime(kRealtimePriority);
}

void PulseOut::onWrite(pa_stream* stream, size_t bytes, void* self) {
  auto& out = *static_cast<PulseOut*>(self);
  if (out.closing_ || stream != out.stream_) return;
  out.write(bytes);
}

void PulseOut::write(size_t bytes) {
  if (!priorityAsked_) askPriority();
  const size_t count = bytes / sizeof(float);
  if (count == 0) return;
  buffer_.resize(count);
  const double now = now_();
  const int64_t skippedBefore = clock_->skipped();
  const double from = clock_->portTime(static_cast<double>(clock_->written()));
  const int64_t first = clock_->write(now, static_cast<int64_t>(count));
  if (log_ != nullptr && clock_->skipped() != skippedBefore) {
    log_->skip(std::chrono::steady_clock::now(), clock_->skipped() - skippedBefore, from);
  }
  speaker_->render(first, buffer_.data(), count);
  pa_stream_write(stream_, buffer_.data(), count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  if (log_ != nullptr) log_->render(std::chrono::steady_clock::now(), count, clock_->delay());
}

double PulseOut::delay() {
  if (loop_ == nullptr) return 0.0;
  Locked lock(loop_);
  if (!clock_) return kSpare + kBufferSeconds;
  const pa_timing_info* timing = streaming_ && stream_ != nullptr ? pa_stream_get_timing_info(stream_) : nullptr;
  if (timing != nullptr && !timing->write_index_corrupt && timing->write_index >= 0) {
    clock_->serverWritten(timing->write_index / static_cast<int64_t>(sizeof(float)));
  }
  if (timing == nullptr || timing->read_index_corrupt || timing->read_index < 0) {
    clock_->noReport();
  } else {
    const int64_t made = static_cast<int64_t>(timing->timestamp.tv_sec) * 1000000 + timing->timestamp.tv_usec;
    // A reply is reported once: asked for again and again, the same one says nothing new.
    if (made != lastReply_) {
      lastReply_ = made;
      struct timeval wall {};
      pa_gettimeofday(&wall);
      const int64_t wallMicros = static_cast<int64_t>(wall.tv_sec) * 1000000 + wall.tv_usec;
      const TimingReply reply{timing->read_index, timing->sink_usec, made};
      const double now = now_();
      const HeardReport heard = heardAt(reply, rate_, static_cast<int>(sizeof(float)), wallMicros, now);
      clock_->report(heard.at, heard.position);
      if (log_ != nullptr) {
        log_->reply(std::chrono::steady_clock::now(), now - heard.at, timing->read_index, timing->write_index,
                    timing->sink_usec, timing->playing != 0, heard.position, clock_->delay(), clock_->live());
      }
    }
  }
  return clock_->delay();
}

void PulseOut::play(const ToneEvent& tone) {
  if (loop_ == nullptr) return;
  Locked lock(loop_);
  if (!clock_) return;
  const double at = run_.place(*clock_, now_(), tone.start, tone.duration, tone.frequency < Speaker::kSilentFrom);
  speaker_->schedule({tone.frequency, at, tone.duration});
}

void PulseOut::stop() {
  if (loop_ == nullptr) return;
  Locked lock(loop_);
  if (!clock_) return;
  speaker_->stop(clock_->speakerTime(now_()));
  run_.stopped();
}

void PulseOut::close() {
  if (loop_ == nullptr) return;
  {
    Locked lock(loop_);
    closing_ = true;
    dropConnection();
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (retry_ != nullptr) api->time_free(retry_);
    if (timing_ != nullptr) api->time_free(timing_);
    retry_ = nullptr;
    timing_ = nullptr;
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

}  // namespace vesmar
