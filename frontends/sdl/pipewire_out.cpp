// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl/pipewire_out.h"

#include <sched.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frontends/sdl/realtime.h"

namespace vesmar {
namespace {

// The loop's lock, held for a scope.
class Locked {
 public:
  explicit Locked(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~Locked() { pw_thread_loop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pw_thread_loop* loop_;
};

int64_t monotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::once_flag libraryStarted;

}  // namespace

PipeWireOut::PipeWireOut(std::function<double()> now, TimingLog* log) : now_(std::move(now)), log_(log) {
  streamEvents_.version = PW_VERSION_STREAM_EVENTS;
  streamEvents_.state_changed = &PipeWireOut::onStreamState;
  streamEvents_.process = &PipeWireOut::onProcess;
  coreEvents_.version = PW_VERSION_CORE_EVENTS;
  coreEvents_.error = &PipeWireOut::onCoreError;
}

bool PipeWireOut::configured() {
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  if (remote != nullptr && *remote != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  return stat((std::string(runtime) + "/pipewire-0").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool PipeWireOut::open(std::string& reason) {
  std::call_once(libraryStarted, [] {
    pw_init(nullptr, nullptr);
    // What goes wrong is said here, in one line; the library's own log only when asked for.
    if (std::getenv("PIPEWIRE_DEBUG") == nullptr) pw_log_set_level(SPA_LOG_LEVEL_NONE);
  });
  {
    const double quantum = static_cast<double>(kQuantum) / kRate;
    std::lock_guard guard(mutex_);
    // A cycle's lateness is the graph's to absorb; the writer skips only when it was held up
    // beyond a cycle or the clock's own threshold.
    clock_ = std::make_unique<SoundClock>(kRate, kSpare, quantum);
    clock_->expect(2.0 * quantum);
    speaker_ = std::make_unique<Speaker>(kRate);
  }
  loop_ = pw_thread_loop_new("vesmar-sound", nullptr);
  if (loop_ != nullptr) context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (loop_ == nullptr || context_ == nullptr || pw_thread_loop_start(loop_) < 0) {
    reason = "PipeWire: cannot start its client's thread";
    if (context_ != nullptr) pw_context_destroy(context_);
    if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
    context_ = nullptr;
    loop_ = nullptr;
    return false;
  }
  {
    Locked lock(loop_);
    opening_ = true;
    openedAt_ = now_();
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    retry_ = pw_loop_add_timer(loop, &PipeWireOut::onRetry, this);
    if (retry_ != nullptr) {
      const auto nanos = static_cast<long>(kRetrySeconds * 1e9);
      timespec value{0, nanos};
      timespec interval{0, nanos};
      pw_loop_update_timer(loop, retry_, &value, &interval, false);
    }
    if (retry_ != nullptr && connect()) {
      while (!streaming_ && !failed_) pw_thread_loop_wait(loop_);
    } else {
      if (retry_ == nullptr) error_ = "cannot keep time";
      failed_ = true;
    }
    opening_ = false;
    reason = "PipeWire: " + error_;
  }
  if (failed_) {
    close();
    return false;
  }
  return true;
}

bool PipeWireOut::connect() {
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ == nullptr) {
    error_ = std::string("cannot reach the server (") + std::strerror(errno) + ")";
    return false;
  }
  coreLost_ = false;
  spa_zero(coreListener_);
  pw_core_add_listener(core_, &coreListener_, &coreEvents_, this);
  startStream();
  return true;
}

void PipeWireOut::startStream() {
  streamLost_ = false;
  {
    std::lock_guard guard(mutex_);
    clock_->newStream();
  }
  char latency[32];
  std::snprintf(latency, sizeof latency, "%d/%d", kQuantum, kRate);
  pw_properties* props =
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Game",
                        PW_KEY_APP_NAME, "vesmar", PW_KEY_NODE_LATENCY, latency, nullptr);
  stream_ = pw_stream_new(core_, "vesmar", props);
  if (stream_ == nullptr) {
    error_ = std::strerror(errno);
    streamLost_ = true;
    lost();
    return;
  }
  spa_zero(streamListener_);
  pw_stream_add_listener(stream_, &streamListener_, &streamEvents_, this);
  uint8_t bytes[512];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, bytes, sizeof bytes);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = kRate;
  info.channels = 1;
  info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  // The cycles come on the stream's own thread: a cycle is answered at once, whatever the
  // loop's thread is doing.
  const auto flags =
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  const int status = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
  if (status < 0) {
    error_ = std::strerror(-status);
    streamLost_ = true;
    lost();
  }
}

void PipeWireOut::onStreamState(void* self, pw_stream_state, pw_stream_state state, const char* error) {
  auto& out = *static_cast<PipeWireOut*>(self);
  if (out.closing_) return;
  switch (state) {
    case PW_STREAM_STATE_STREAMING:
      out.streaming_ = true;
      out.silentSince_ = -1.0;
      pw_thread_loop_signal(out.loop_, false);
      break;
    case PW_STREAM_STATE_PAUSED:
      // Not played (no device takes it for now): silent until it is again.
      if (out.streaming_) {
        out.streaming_ = false;
        if (out.silentSince_ < 0) out.silentSince_ = out.now_();
        std::lock_guard guard(out.mutex_);
        out.clock_->noReport();
      }
      break;
    case PW_STREAM_STATE_ERROR:
    case PW_STREAM_STATE_UNCONNECTED:
      out.error_ = error != nullptr ? error : "the stream ended";
      out.streamLost_ = true;
      out.lost();
      break;
    default:
      break;
  }
}

void PipeWireOut::onCoreError(void* self, uint32_t id, int, int res, const char* message) {
  auto& out = *static_cast<PipeWireOut*>(self);
  if (out.closing_ || id != PW_ID_CORE) return;
  out.error_ = message != nullptr && *message != '\0' ? message : std::strerror(-res);
  out.coreLost_ = true;
  out.lost();
}

// The connection or the stream went away (or never came): silent until it is back.
void PipeWireOut::lost() {
  streaming_ = false;
  {
    std::lock_guard guard(mutex_);
    clock_->noReport();
  }
  if (opening_) {
    failed_ = true;
    pw_thread_loop_signal(loop_, false);
    return;
  }
  if (silentSince_ < 0) silentSince_ = now_();
}

void PipeWireOut::onRetry(void* self, uint64_t) { static_cast<PipeWireOut*>(self)->retry(); }

// Every quarter of a second: while opening, how long it has waited; while there is no sound,
// once a second has gone by one line says so, and what went away is made again.
void PipeWireOut::retry() {
  if (closing_) return;
  const double now = now_();
  if (opening_) {
    if (!streaming_ && now - openedAt_ >= kOpenSeconds) {
      error_ = "no device plays the stream";
      failed_ = true;
      pw_thread_loop_signal(loop_, false);
    }
    return;
  }
  if (streaming_) return;
  if (!toldSilent_ && silentSince_ >= 0 && now - silentSince_ >= kSilentSeconds) {
    std::fprintf(stderr, "vesmar: the sound went away, the show goes on silently (PipeWire: %s)\n", error_.c_str());
    toldSilent_ = true;
  }
  if (coreLost_ || core_ == nullptr) {
    dropConnection();
    connect();
  } else if (streamLost_) {
    if (stream_ != nullptr) {
      spa_hook_remove(&streamListener_);
      pw_stream_destroy(stream_);
      stream_ = nullptr;
    }
    startStream();
  }
}

void PipeWireOut::dropConnection() {
  if (stream_ != nullptr) {
    spa_hook_remove(&streamListener_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
  if (core_ != nullptr) {
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
    core_ = nullptr;
  }
  streaming_ = false;
}

void PipeWireOut::onProcess(void* self) { static_cast<PipeWireOut*>(self)->process(); }

// A cycle of the graph, on the stream's thread: where the stream is heard as of this cycle,
// then what it plays next.
void PipeWireOut::process() {
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  if (data.data == nullptr || data.chunk == nullptr) {
    pw_stream_queue_buffer(stream_, buffer);
    return;
  }
  const uint64_t room = data.maxsize / sizeof(float);
  const uint64_t count = std::min(room, buffer->requested != 0 ? buffer->requested : uint64_t{kQuantum});
  pw_time time{};
  const bool timed = pw_stream_get_time_n(stream_, &time, sizeof time) == 0 && time.rate.denom != 0 && time.now != 0;
  const double now = now_();
  const int64_t nanos = monotonicNanos();
  {
    std::lock_guard guard(mutex_);
    if (!priorityAsked_) {
      // The stream's thread wakes the sound: where the system lets it, it goes ahead of
      // ordinary work (the library may have seen to it already).
      priorityAsked_ = true;
      const int policy = sched_getscheduler(0);
      realtime_ = (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR ||
                  askRealtime(kRealtimePriority);
    }
    if (timed) {
      // As of the cycle's start, the next sample the stream gives the graph is what it was
      // handed less what it still holds, and reaches the device `delay` later: the sample
      // heard then is that far further back.
      const double at = now - static_cast<double>(nanos - time.now) / 1e9;
      const double toDevice = static_cast<double>(time.delay) * time.rate.num / time.rate.denom;
      const double next = static_cast<double>(clock_->streamed()) - static_cast<double>(time.queued) -
                          static_cast<double>(time.buffered);
      const double position = next - toDevice * kRate;
      clock_->report(at, position);
      if (log_ != nullptr) {
        log_->reply(std::chrono::steady_clock::now(), now - at, static_cast<int64_t>(next) * 4, clock_->streamed() * 4,
                    static_cast<uint64_t>(std::llround(toDevice * 1e6)), true, position, clock_->delay(),
                    clock_->live());
      }
    } else {
      clock_->noReport();
    }
    const int64_t skippedBefore = clock_->skipped();
    const double from = clock_->portTime(static_cast<double>(clock_->written()));
    const int64_t first = clock_->write(now, static_cast<int64_t>(count));
    if (log_ != nullptr && clock_->skipped() != skippedBefore) {
      log_->skip(std::chrono::steady_clock::now(), clock_->skipped() - skippedBefore, from);
    }
    speaker_->render(first, static_cast<float*>(data.data), static_cast<size_t>(count));
    if (log_ != nullptr) log_->render(std::chrono::steady_clock::now(), static_cast<size_t>(count), clock_->delay());
  }
  data.chunk->offset = 0;
  data.chunk->stride = sizeof(float);
  data.chunk->size = static_cast<uint32_t>(count * sizeof(float));
  buffer->size = count;
  pw_stream_queue_buffer(stream_, buffer);
}

double PipeWireOut::delay() {
  std::lock_guard guard(mutex_);
  return clock_ ? clock_->delay() : kSpare;
}

void PipeWireOut::play(const ToneEvent& tone) {
  std::lock_guard guard(mutex_);
  if (!clock_) return;
  const double at = run_.place(*clock_, now_(), tone.start, tone.duration, tone.frequency < Speaker::kSilentFrom);
  speaker_->schedule({tone.frequency, at, tone.duration});
}

void PipeWireOut::stop() {
  std::lock_guard guard(mutex_);
  if (!clock_) return;
  speaker_->stop(clock_->speakerTime(now_()));
  run_.stopped();
}

void PipeWireOut::close() {
  if (loop_ == nullptr) return;
  {
    Locked lock(loop_);
    closing_ = true;
    dropConnection();
    if (retry_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), retry_);
    retry_ = nullptr;
  }
  pw_thread_loop_stop(loop_);
  if (context_ != nullptr) pw_context_destroy(context_);
  context_ = nullptr;
  pw_thread_loop_destroy(loop_);
  loop_ = nullptr;
}

}  // namespace vesmar
