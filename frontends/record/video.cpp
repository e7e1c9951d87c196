// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/record/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "frontends/kit/calm.h"
#include "frontends/output/output_file.h"
#include "frontends/record/pictures.h"
#include "frontends/record/video_picture.h"
#include "services/services.h"

namespace vesmar::record {
namespace {

// ---- The formats and their encoders ----

struct Codecs {
  const char* muxer;
  const char* video;
  AVPixelFormat pixels;
  const char* audio;
  AVSampleFormat samples;
  int scale;  // by default
  int audioBitRate;
};

Codecs codecsFor(VideoFormat format) {
  switch (format) {
    case VideoFormat::Mp4:
      return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", AV_SAMPLE_FMT_FLTP, 2, 128000};
    case VideoFormat::WebM:
      return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", AV_SAMPLE_FMT_FLT, 2, 96000};
    case VideoFormat::Mkv:
      return {"matroska", "ffv1", AV_PIX_FMT_0RGB32, "flac", AV_SAMPLE_FMT_S16, 1, 0};
    case VideoFormat::Avi:
      break;
  }
  return {"avi", "zmbv", AV_PIX_FMT_PAL8, "pcm_s16le", AV_SAMPLE_FMT_S16, 1, 0};
}

PictureLayout layoutOf(AVPixelFormat pixels) {
  switch (pixels) {
    case AV_PIX_FMT_0RGB32:
      return PictureLayout::Rgb32;
    case AV_PIX_FMT_PAL8:
      return PictureLayout::Pal8;
    default:
      return PictureLayout::Yuv420;
  }
}

constexpr std::array<const char*, 10> kX264Presets = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                                      "medium",    "slow",      "slower",   "veryslow", "placebo"};
constexpr const char* kDefaultX264Preset = "veryfast";
constexpr int kDefaultX264Quality = 16;
constexpr int kDefaultVp9Quality = 20;

// Every stretch but the last is five seconds long, each opening with a key frame: where the key
// frames fall depends on the recording's length alone, never on the workers or the machine.
constexpr int64_t kStretchFrames = 5 * kVideoFps;

// An H.264 encoder's choices depend on its number of threads, so every one runs on the same
// number, on any machine. Threads of one encoder share its look-ahead of coming pictures,
// which is most of an encoder's memory: four encoders of four threads take two fifths of the
// memory of fifteen encoders of one.
constexpr int kX264Threads = 4;

constexpr AVRational kVideoTimeBase = {1, kVideoFps};  // the encoders' clock: one tick a frame

int threadsPerEncoder(VideoFormat format) { return format == VideoFormat::Mp4 ? kX264Threads : 1; }

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

int processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// What every stretch's video encoder is made of.
struct EncoderSpec {
  VideoFormat format = VideoFormat::Mp4;
  VideoSettings settings;
  int scale = 1;
  bool globalHeader = false;
};

void setEncoderOptions(const EncoderSpec& spec, AVCodecContext* ctx, AVDictionary** options) {
  const VideoSettings& settings = spec.settings;
  switch (spec.format) {
    case VideoFormat::Mp4: {
      const int quality = settings.quality >= 0 ? settings.quality : kDefaultX264Quality;
      av_dict_set(options, "preset", settings.preset.empty() ? kDefaultX264Preset : settings.preset.c_str(), 0);
      av_dict_set(options, "tune", "animation", 0);
      // Quality 0 is lossless, which only the 4:4:4 Predictive profile allows.
      av_dict_set(options, "profile", quality == 0 ? "high444" : "high", 0);
      av_dict_set_int(options, "crf", quality, 0);
      // The look-ahead runs in the thread that hands the pictures over, with no buffer of its
      // own between it and the encoding threads.
      av_dict_set(options, "x264-params", "sync-lookahead=0", 0);
      ctx->gop_size = static_cast<int>(kStretchFrames);
      break;
    }
    case VideoFormat::WebM: {
      const bool good = settings.preset == "good";
      av_dict_set(options, "deadline", good ? "good" : "realtime", 0);
      av_dict_set_int(options, "cpu-used", good ? 4 : 8, 0);
      av_dict_set_int(options, "row-mt", 1, 0);
      av_dict_set_int(options, "crf", settings.quality >= 0 ? settings.quality : kDefaultVp9Quality, 0);
      ctx->bit_rate = 0;
      break;
    }
    case VideoFormat::Mkv:
      av_dict_set_int(options, "level", 3, 0);
      av_dict_set_int(options, "slicecrc", 1, 0);
      // The range coder with the larger context model: two fifths smaller than the default.
      av_dict_set_int(options, "coder", 1, 0);
      av_dict_set_int(options, "context", 1, 0);
      ctx->gop_size = 60;
      break;
    case VideoFormat::Avi:
      ctx->gop_size = 60;
      break;
  }
}

// One video encoder as every stretch gets it.
CodecContext openVideoEncoder(const EncoderSpec& spec, std::string& error) {
  const Codecs codecs = codecsFor(spec.format);
  const AVCodec* codec = avcodec_find_encoder_by_name(codecs.video);
  if (codec == nullptr) {
    error = std::string("this FFmpeg has no ") + codecs.video + " encoder";
    return nullptr;
  }
  CodecContext ctx(avcodec_alloc_context3(codec));
  ctx->width = kScreenWidth * spec.scale;
  ctx->height = kScreenHeight * spec.scale;
  ctx->pix_fmt = codecs.pixels;
  ctx->time_base = kVideoTimeBase;
  ctx->framerate = {kVideoFps, 1};
  ctx->sample_aspect_ratio = {35, 48};  // 640 x 350 shown at 4:3
  ctx->thread_count = threadsPerEncoder(spec.format);
  if (spec.globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (codecs.pixels == AV_PIX_FMT_YUV420P) {
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->colorspace = AVCOL_SPC_SMPTE170M;
    ctx->color_primaries = AVCOL_PRI_SMPTE170M;
    ctx->color_trc = AVCOL_TRC_SMPTE170M;
  }
  AVDictionary* options = nullptr;
  setEncoderOptions(spec, ctx.get(), &options);
  const int code = avcodec_open2(ctx.get(), codec, &options);
  av_dict_free(&options);
  if (code < 0) {
    error = std::string("the ") + codecs.video + " encoder did not start: " + avError(code);
    return nullptr;
  }
  return ctx;
}

// The headers an encoder puts in the file (for the formats that keep them there).
std::vector<uint8_t> headersOf(const AVCodecContext* ctx) {
  if (ctx->extradata == nullptr) return {};
  return {ctx->extradata, ctx->extradata + ctx->extradata_size};
}

// ---- One stretch's encoder ----

// The key frame that opens a stretch comes from an encoder that has seen nothing before it,
// and H.264's rate control gives such a first frame far finer steps than the frames that
// follow draw their changes with: each stretch would open sharper than the last one ended, a
// pulse every five seconds (3.3 dB of PSNR on the average). Coarser by this many quantiser
// steps, at a finer quality for all (16 in place of 18), the key frame is within 0.9 dB of
// the frames around it, the video as good on the average, flat colours within 2 levels, and
// the file a tenth larger.
constexpr int kKeyFrameQpOffset = 6;

int keyFrameQpOffset(const EncoderSpec& spec) {
  // Not for a lossless video: any step above 0 loses detail.
  return spec.format == VideoFormat::Mp4 && spec.settings.quality != 0 ? kKeyFrameQpOffset : 0;
}

// The whole of `picture` as a region whose quantiser is `offset` steps coarser.
bool coarserKeyFrame(AVFrame* picture, int offset) {
  AVFrameSideData* side =
      av_frame_new_side_data(picture, AV_FRAME_DATA_REGIONS_OF_INTEREST, sizeof(AVRegionOfInterest));
  if (side == nullptr) return false;
  auto* region = reinterpret_cast<AVRegionOfInterest*>(side->data);
  region->self_size = sizeof(AVRegionOfInterest);
  region->top = 0;
  region->left = 0;
  region->bottom = picture->height;
  region->right = picture->width;
  region->qoffset = av_make_q(offset, 51);  // a share of H.264's 51 steps
  return true;
}

using PacketSink = std::function<void(PacketPtr)>;

// Encodes the frames of one stretch, the first a key frame, and hands its packets on as the
// encoder gives them out.
class StretchEncoder {
 public:
  // `headers`: what the file carries; this encoder must make the same.
  bool open(const EncoderSpec& spec, const std::vector<uint8_t>& headers, int64_t first, std::string& error) {
    ctx_ = openVideoEncoder(spec, error);
    if (!ctx_) return false;
    if (headersOf(ctx_.get()) != headers) {
      error = "the encoders of two stretches disagree on their headers";
      return false;
    }
    scale_ = spec.scale;
    layout_ = layoutOf(ctx_->pix_fmt);
    haveShown_ = false;
    first_ = first;
    keyQpOffset_ = keyFrameQpOffset(spec);
    picture_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    picture_->format = ctx_->pix_fmt;
    picture_->width = ctx_->width;
    picture_->height = ctx_->height;
    if (av_frame_get_buffer(picture_.get(), 0) < 0) {
      error = "out of memory";
      return false;
    }
    return true;
  }

  // Frame `index` of the show: `pixels` through `palette`.
  bool encode(const uint8_t* pixels, const Palette& palette, int64_t index, const PacketSink& sink,
              std::string& error) {
    int code = av_frame_make_writable(picture_.get());
    if (code >= 0) {
      draw(pixels, palette);
      code = stamp(index);
    }
    if (code >= 0) code = avcodec_send_frame(ctx_.get(), picture_.get());
    if (code < 0) {
      error = "a frame could not be encoded: " + avError(code);
      return false;
    }
    return drain(sink, error);
  }

  // The stretch is over: the frames still in the encoder come out.
  bool finish(const PacketSink& sink, std::string& error) {
    const int code = avcodec_send_frame(ctx_.get(), nullptr);
    if (code < 0) {
      error = "a frame could not be encoded: " + avError(code);
      return false;
    }
    const bool ok = drain(sink, error);
    ctx_.reset();  // its memory goes before the next stretch's encoder takes its own
    return ok;
  }

 private:
  // The picture still shows the frame before (a copy of it if the buffer had to be made
  // anew): only what changed since is drawn again.
  void draw(const uint8_t* pixels, const Palette& palette) {
    PicturePlanes planes;
    for (size_t p = 0; p < planes.data.size(); ++p) {
      planes.data[p] = picture_->data[p];
      planes.linesize[p] = picture_->linesize[p];
    }
    const bool same = haveShown_ && palette == shownPalette_;
    fillPicture(pixels, palette, layout_, scale_, planes, same ? shown_.data() : nullptr);
    shown_.assign(pixels, pixels + shown_.size());
    shownPalette_ = palette;
    haveShown_ = true;
  }

  // The frame's time, and for the stretch's first its coarser steps.
  int stamp(int64_t index) {
    picture_->pts = index;
    av_frame_remove_side_data(picture_.get(), AV_FRAME_DATA_REGIONS_OF_INTEREST);
    if (index == first_ && keyQpOffset_ != 0 && !coarserKeyFrame(picture_.get(), keyQpOffset_)) {
      return AVERROR(ENOMEM);
    }
    return 0;
  }

  bool drain(const PacketSink& sink, std::string& error) {
    for (;;) {
      const int code = avcodec_receive_packet(ctx_.get(), packet_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) {
        error = "a frame could not be encoded: " + avError(code);
        return false;
      }
      if (packet_->duration == 0) packet_->duration = 1;
      PacketPtr out(av_packet_alloc());
      av_packet_move_ref(out.get(), packet_.get());
      sink(std::move(out));
    }
  }

  CodecContext ctx_;
  FramePtr picture_;
  PacketPtr packet_;
  int scale_ = 1;
  PictureLayout layout_ = PictureLayout::Yuv420;
  // What the picture shows.
  std::vector<uint8_t> shown_ = std::vector<uint8_t>(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  Palette shownPalette_{};
  bool haveShown_ = false;
  int64_t first_ = 0;    // the stretch's first frame
  int keyQpOffset_ = 0;  // added to its quantiser
};

// ---- The stretches between the workers and the writer ----

struct Stretch {
  int64_t first = 0;  // frames [first, end)
  int64_t end = 0;
  bool done = false;
  std::deque<PacketPtr> packets;  // encoded, not yet written
};

// The workers take the stretches in order and encode them side by side; the writer writes
// them in order. A worker takes a stretch only while few enough wait to be written, so that
// what is held in memory stays bounded however far the workers could run ahead.
class StretchQueue {
 public:
  // The recording's `frames` in stretches; at most `ahead` stretches taken and not written.
  StretchQueue(int64_t frames, size_t ahead) : ahead_(std::max<size_t>(1, ahead)) {
    for (int64_t first = 0; first < frames; first += kStretchFrames) {
      Stretch& s = stretches_.emplace_back();
      s.first = first;
      s.end = std::min(frames, first + kStretchFrames);
    }
  }

  size_t size() const { return stretches_.size(); }
  int64_t first(size_t k) const { return stretches_[k].first; }
  int64_t end(size_t k) const { return stretches_[k].end; }

  // For a worker: the next stretch to encode; none when all are taken or the writing stopped.
  std::optional<size_t> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || next_ >= stretches_.size() || next_ < written_ + ahead_; });
    if (stopped_ || next_ >= stretches_.size()) return std::nullopt;
    return next_++;
  }
  void deliver(size_t k, PacketPtr packet) {
    std::lock_guard lock(mutex_);
    stretches_[k].packets.push_back(std::move(packet));
    changed_.notify_all();
  }
  // Stretch k is encoded, or failed with `error`: then everything stops.
  void finish(size_t k, const std::string& error) {
    std::lock_guard lock(mutex_);
    stretches_[k].done = true;
    if (!error.empty() && failure_.empty()) {
      failure_ = error;
      stopped_ = true;
    }
    changed_.notify_all();
  }
  void countFrame() { encoded_.fetch_add(1, std::memory_order_relaxed); }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

  // For the writer: the next packet of stretch k in order; none when the stretch is done or
  // everything stopped. `waiting` is called every quarter of a second meanwhile.
  PacketPtr next(size_t k, const std::function<void()>& waiting) {
    std::unique_lock lock(mutex_);
    Stretch& s = stretches_[k];
    while (!changed_.wait_for(lock, std::chrono::milliseconds(250),
                              [&] { return stopped_ || s.done || !s.packets.empty(); })) {
      waiting();
    }
    if (stopped_ || s.packets.empty()) return nullptr;
    PacketPtr packet = std::move(s.packets.front());
    s.packets.pop_front();
    return packet;
  }
  // Why everything stopped, if a worker failed.
  std::string failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  void written(size_t k) {
    std::lock_guard lock(mutex_);
    written_ = k + 1;
    changed_.notify_all();
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  int64_t encoded() const { return encoded_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Stretch> stretches_;  // never moved once made
  size_t ahead_;
  size_t next_ = 0;     // the next stretch to take
  size_t written_ = 0;  // stretches written out
  std::string failure_;
  std::atomic<bool> stopped_{false};
  std::atomic<int64_t> encoded_{0};  // frames handed to the encoders, by all workers
};

// ---- A worker ----

// Plays the show again from its start, once, and encodes the stretches it takes on the way:
// they are handed out in order, so each one it takes lies ahead of where its show stands.
class ReplayWorker {
 public:
  ReplayWorker(StretchQueue& queue, const EncoderSpec& spec, const std::vector<uint8_t>& headers,
               const std::vector<uint64_t>& checkpoints)
      : queue_(queue), spec_(spec), headers_(headers), checkpoints_(checkpoints), calm_(spec.settings.calm) {}

  void run(const Replay& replay) {
    try {
      if (!takeStretch()) return;
      replay([this](Screen& screen, double, double to, uint64_t calls) { advance(screen, to, calls); });
    } catch (const ShowStopped&) {
    }
    if (!stretch_) return;
    if (error_.empty() && !queue_.stopped()) {
      error_ = "the show ended early when played again (at frame " + std::to_string(next_) + ")";
    }
    queue_.finish(*stretch_, error_);
  }

 private:
  // The clock runs to `to`: the frames due by then.
  void advance(Screen& screen, double to, uint64_t calls) {
    while (frameTime(next_) < to) {
      if (queue_.stopped()) throw ShowStopped{};
      checkCalls(calls);
      // The frame before the stretch clears the palette latch, as it would in one run.
      if (next_ + 1 == first_) screen.takeFrame(shown_);
      if (next_ >= first_) encodeFrame(screen);
      ++next_;
      if (next_ == end_) {
        endStretch();
        if (!takeStretch()) throw ShowStopped{};
      }
    }
  }

  // Every replay has made as many calls as the first run at each checkpoint.
  void checkCalls(uint64_t calls) {
    if (next_ % kCheckpointFrames != 0) return;
    const auto index = static_cast<size_t>(next_ / kCheckpointFrames);
    if (index >= checkpoints_.size() || checkpoints_[index] != calls) {
      fail("the show did not play the same again (at frame " + std::to_string(next_) + ")");
    }
  }

  void encodeFrame(Screen& screen) {
    screen.takeFrame(shown_);
    if (!encoder_.encode(shown_.pixels.data(), calm_.shown(shown_), next_, sink_, error_)) throw ShowStopped{};
    queue_.countFrame();
  }

  bool takeStretch() {
    stretch_ = queue_.take();
    if (!stretch_) return false;
    first_ = queue_.first(*stretch_);
    end_ = queue_.end(*stretch_);
    const size_t k = *stretch_;
    sink_ = [this, k](PacketPtr packet) { queue_.deliver(k, std::move(packet)); };
    if (!encoder_.open(spec_, headers_, first_, error_)) throw ShowStopped{};
    return true;
  }

  void endStretch() {
    if (!encoder_.finish(sink_, error_)) throw ShowStopped{};
    queue_.finish(*stretch_, error_);
    stretch_.reset();
  }

  [[noreturn]] void fail(std::string error) {
    error_ = std::move(error);
    throw ShowStopped{};
  }

  StretchQueue& queue_;
  const EncoderSpec& spec_;
  const std::vector<uint8_t>& headers_;
  const std::vector<uint64_t>& checkpoints_;
  std::optional<size_t> stretch_;  // the stretch being encoded
  int64_t first_ = 0;
  int64_t end_ = 0;
  PacketSink sink_;
  StretchEncoder encoder_;
  Frame shown_;
  // Calm mode's state (whether attribute 8 has gone black) comes with each frame: the worker's
  // show has played all that came before it.
  CalmPalette calm_;
  int64_t next_ = 0;  // the frame due next
  std::string error_;
};

// The workers, each on a thread of its own, for as long as the pool lives: when it goes, the
// queue is stopped and they are waited for.
class WorkerPool {
 public:
  WorkerPool(StretchQueue& queue, int count, const EncoderSpec& spec, const std::vector<uint8_t>& headers,
             const std::vector<uint64_t>& checkpoints, const Replay& replay)
      : queue_(queue) {
    for (int w = 0; w < count; ++w) {
      workers_.push_back(std::make_unique<ReplayWorker>(queue, spec, headers, checkpoints));
      threads_.emplace_back([&replay, worker = workers_.back().get()] { worker->run(replay); });
    }
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    queue_.stop();
    for (std::thread& t : threads_) t.join();
  }

 private:
  StretchQueue& queue_;
  std::vector<std::unique_ptr<ReplayWorker>> workers_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::optional<VideoFormat> videoFormatFor(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".mp4") return VideoFormat::Mp4;
  if (ext == ".webm") return VideoFormat::WebM;
  if (ext == ".mkv") return VideoFormat::Mkv;
  if (ext == ".avi") return VideoFormat::Avi;
  return std::nullopt;
}

bool checkVideoSettings(VideoFormat format, const VideoSettings& settings, std::string& error) {
  if (format == VideoFormat::Mp4) {
    if (settings.quality > 51) {
      error = "--quality for .mp4 is 0 (lossless) to 51";
      return false;
    }
    if (!settings.preset.empty() && std::find_if(kX264Presets.begin(), kX264Presets.end(), [&](const char* p) {
                                      return settings.preset == p;
                                    }) == kX264Presets.end()) {
      error =
          "--preset for .mp4 is one of ultrafast, superfast, veryfast, faster, fast, medium, slow, "
          "slower, "
          "veryslow, placebo";
      return false;
    }
  } else if (format == VideoFormat::WebM) {
    if (settings.quality > 63) {
      error = "--quality for .webm is 0 to 63";
      return false;
    }
    if (!settings.preset.empty() && settings.preset != "realtime" && settings.preset != "good") {
      error = "--preset for .webm is realtime or good";
      return false;
    }
  } else if (settings.quality >= 0 || !settings.preset.empty()) {
    error = "a lossless video takes no --quality or --preset";
    return false;
  }
  return true;
}

void FrameClock::advance(double to, uint64_t calls) {
  while (frameTime(next_) < to) {
    if (next_ % kCheckpointFrames == 0) checkpoints_.push_back(calls);
    ++next_;
  }
}

// ---- The file ----

// The container, its two streams and the sound's encoder: the sound is encoded here, once for
// the whole recording, and the stretches' packets are woven in.
struct VideoWriter::State {
  EncoderSpec spec;
  Codecs codecs{};
  OutputFile output;  // the file while it is written: a temporary beside the name
  AVFormatContext* format = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  std::vector<uint8_t> videoHeaders;  // what every stretch's encoder must make
  CodecContext audio;
  FramePtr audioFrame;
  PacketPtr packet;
  int64_t samplesSent = 0;
  std::vector<float> samples;  // rendered, not yet sent
  int64_t lastVideoDts = INT64_MIN;
  int64_t size = 0;  // of the finished file, as written

  ~State() {
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  bool openContainer(std::string& error) {
    const int code = avformat_alloc_output_context2(&format, nullptr, codecs.muxer, nullptr);
    if (code < 0 || format == nullptr) {
      error = std::string("this FFmpeg cannot write ") + codecs.muxer + ": " + avError(code);
      return false;
    }
    format->url = av_strdup(("file:" + output.writingPath()).c_str());  // a plain file, whatever the name looks like
    spec.globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    return true;
  }

  bool openAudio(std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(codecs.audio);
    if (codec == nullptr) {
      error = std::string("this FFmpeg has no ") + codecs.audio + " encoder";
      return false;
    }
    audio.reset(avcodec_alloc_context3(codec));
    AVCodecContext* a = audio.get();
    a->sample_rate = kVideoSampleRate;
    a->sample_fmt = codecs.samples;
    av_channel_layout_default(&a->ch_layout, 1);
    a->time_base = {1, kVideoSampleRate};
    if (codecs.audioBitRate > 0) a->bit_rate = codecs.audioBitRate;
    if (spec.globalHeader) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int code = avcodec_open2(a, codec, nullptr);
    if (code < 0) {
      error = std::string("the ") + codecs.audio + " encoder did not start: " + avError(code);
      return false;
    }
    audioFrame.reset(av_frame_alloc());
    audioFrame->format = a->sample_fmt;
    audioFrame->sample_rate = a->sample_rate;
    av_channel_layout_copy(&audioFrame->ch_layout, &a->ch_layout);
    audioFrame->nb_samples = a->frame_size > 0 ? a->frame_size : kSamplesPerFrame;
    packet.reset(av_packet_alloc());
    if (av_frame_get_buffer(audioFrame.get(), 0) < 0 || !packet) {
      error = "out of memory";
      return false;
    }
    return true;
  }

  // The streams as an encoder opened for the purpose describes them; it is closed again, as
  // each stretch has an encoder of its own.
  bool addStreams(std::string& error) {
    const CodecContext video = openVideoEncoder(spec, error);
    if (!video) return false;
    videoHeaders = headersOf(video.get());
    videoStream = avformat_new_stream(format, nullptr);
    audioStream = avformat_new_stream(format, nullptr);
    if (videoStream == nullptr || audioStream == nullptr ||
        avcodec_parameters_from_context(videoStream->codecpar, video.get()) < 0 ||
        avcodec_parameters_from_context(audioStream->codecpar, audio.get()) < 0) {
      error = "the streams could not be set up";
      return false;
    }
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = {kVideoFps, 1};
    videoStream->r_frame_rate = {kVideoFps, 1};
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
    audioStream->time_base = audio->time_base;
    return true;
  }

  bool writeHeader(const std::string& path, std::string& error) {
    int code = avio_open(&format->pb, format->url, AVIO_FLAG_WRITE);
    if (code < 0) {
      error = path + ": " + avError(code);
      return false;
    }
    AVDictionary* options = nullptr;
    // A browser can start playing an MP4 before it has all of it.
    if (spec.format == VideoFormat::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (code < 0) {
      error = path + ": " + avError(code);
      return false;
    }
    return true;
  }

  bool writePacket(AVPacket* pkt, AVRational from, AVStream* to, std::string& error) {
    pkt->stream_index = to->index;
    av_packet_rescale_ts(pkt, from, to->time_base);
    const int code = av_interleaved_write_frame(format, pkt);
    if (code < 0) {
      error = "writing failed: " + avError(code);
      return false;
    }
    return true;
  }

  // The stretches' packets in order as the workers give them out, the sound woven in.
  // `report` is called as they come, and every quarter of a second while none does.
  bool writeStretches(StretchQueue& queue, Speaker& speaker, int64_t frames, const std::function<void()>& report,
                      std::string& error) {
    for (size_t k = 0; k < queue.size(); ++k) {
      while (PacketPtr next = queue.next(k, report)) {
        if (!writeVideo(next.get(), speaker, frames, error)) return false;
        report();
      }
      error = queue.failure();
      if (!error.empty()) return false;
      queue.written(k);
    }
    return true;
  }

  // A stretch's packet, after the sound up to a second beyond it, so that the two interleave
  // closely.
  bool writeVideo(AVPacket* pkt, Speaker& speaker, int64_t frames, std::string& error) {
    const int64_t soundUntil = std::min(frames, std::max<int64_t>(pkt->dts, 0) + kVideoFps) * kSamplesPerFrame;
    if (!feedAudio(speaker, soundUntil, false, error)) return false;
    if (pkt->dts <= lastVideoDts) {
      error = "the stretches do not join (frame " + std::to_string(pkt->dts) + ")";
      return false;
    }
    lastVideoDts = pkt->dts;
    return writePacket(pkt, kVideoTimeBase, videoStream, error);
  }

  bool drainAudio(std::string& error) {
    for (;;) {
      const int code = avcodec_receive_packet(audio.get(), packet.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) {
        error = "the sound could not be encoded: " + avError(code);
        return false;
      }
      if (!writePacket(packet.get(), audio->time_base, audioStream, error)) return false;
    }
  }

  bool sendAudio(const float* data, int count, std::string& error) {
    AVFrame* f = audioFrame.get();
    int code = av_frame_make_writable(f);
    if (code >= 0) {
      f->nb_samples = count;
      f->pts = samplesSent;
      for (int i = 0; i < count; ++i) {
        if (codecs.samples == AV_SAMPLE_FMT_S16) {
          reinterpret_cast<int16_t*>(f->data[0])[i] = pcmSample(data[i]);
        } else {
          reinterpret_cast<float*>(f->data[0])[i] = std::clamp(data[i], -1.0f, 1.0f);
        }
      }
      code = avcodec_send_frame(audio.get(), f);
    }
    if (code < 0) {
      error = "the sound could not be encoded: " + avError(code);
      return false;
    }
    samplesSent += count;
    return drainAudio(error);
  }

  // Renders the sound up to sample `until` and encodes all whole frames of it; at the end the
  // rest too.
  bool feedAudio(Speaker& speaker, int64_t until, bool last, std::string& error) {
    const int64_t rendered = samplesSent + static_cast<int64_t>(samples.size());
    if (until > rendered) {
      const size_t had = samples.size();
      samples.resize(had + static_cast<size_t>(until - rendered));
      speaker.render(rendered, samples.data() + had, static_cast<size_t>(until - rendered));
    }
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : kSamplesPerFrame;
    size_t used = 0;
    while (samples.size() - used >= static_cast<size_t>(frameSize)) {
      if (!sendAudio(samples.data() + used, frameSize, error)) return false;
      used += static_cast<size_t>(frameSize);
    }
    if (last && used < samples.size()) {
      const int rest = static_cast<int>(samples.size() - used);
      if ((audio->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0) {
        if (!sendAudio(samples.data() + used, rest, error)) return false;
      } else {
        std::vector<float> padded(static_cast<size_t>(frameSize), 0.0f);
        std::copy(samples.begin() + static_cast<ptrdiff_t>(used), samples.end(), padded.begin());
        if (!sendAudio(padded.data(), frameSize, error)) return false;
      }
      used = samples.size();
    }
    samples.erase(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(used));
    if (last) {
      const int code = avcodec_send_frame(audio.get(), nullptr);
      if (code < 0 && code != AVERROR_EOF) {
        error = "the sound could not be encoded: " + avError(code);
        return false;
      }
      return drainAudio(error);
    }
    return true;
  }

  // The rest of the sound, the container's end, and the file under its name.
  bool finish(Speaker& speaker, int64_t frames, std::string& error) {
    if (!feedAudio(speaker, frames * kSamplesPerFrame, true, error)) return false;
    int code = av_write_trailer(format);
    if (code < 0) {
      error = "writing failed: " + avError(code);
      return false;
    }
    code = format->pb->error;
    size = avio_size(format->pb);  // a device has no size of its own
    const int closed = avio_closep(&format->pb);
    if (code < 0 || closed < 0) {
      error = "writing failed: " + avError(code < 0 ? code : closed);
      return false;
    }
    return output.commit(error);
  }
};

VideoWriter::VideoWriter(std::string path, VideoFormat format, VideoSettings settings)
    : path_(std::move(path)), format_(format), settings_(std::move(settings)) {}

VideoWriter::~VideoWriter() { delete state_; }

uint64_t VideoWriter::bytesWritten() const {
  if (finalBytes_ > 0) return finalBytes_;
  if (state_ == nullptr || state_->format == nullptr || state_->format->pb == nullptr) return 0;
  const int64_t at = avio_tell(state_->format->pb);
  return at > 0 ? static_cast<uint64_t>(at) : 0;
}

bool VideoWriter::open(std::string& error) {
  av_log_set_level(AV_LOG_ERROR);
#ifdef M_MMAP_THRESHOLD
  // Every stretch has an encoder of its own: its large buffers go back to the system when it
  // closes, rather than staying in the heap beside the next one's.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  delete state_;
  state_ = new State;
  State& s = *state_;
  s.codecs = codecsFor(format_);
  s.spec.format = format_;
  s.spec.settings = settings_;
  s.spec.scale = settings_.scale > 0 ? settings_.scale : s.codecs.scale;
  workers_ = settings_.workers > 0 ? settings_.workers : processorsAvailable();
  // The workers share out the processors: each takes as many as its encoder has threads.
  const int threads = threadsPerEncoder(format_);
  encoders_ = std::max(1, (workers_ + threads / 2) / threads);
  // A temporary name in the same folder, renamed at the end: nothing half written ever has
  // the name asked for. The file is written through the name, as the muxer may open it again.
  return s.output.open(path_, false, error) && s.openContainer(error) && s.openAudio(error) && s.addStreams(error) &&
         s.writeHeader(path_, error);
}

bool VideoWriter::write(const FrameClock& clock, Speaker& speaker, const Replay& replay,
                        const std::function<void(double seconds)>& progress, std::string& error) {
  State& s = *state_;
  const int64_t frames = clock.frames();
  if (frames == 0) {
    error = "the recording is shorter than one frame (1/60 s)";
    return false;
  }
  // Each encoder has a stretch in hand and at most one more waits to be written.
  StretchQueue queue(frames, 2 * static_cast<size_t>(encoders_));
  stretches_ = static_cast<int64_t>(queue.size());
  encoders_ = static_cast<int>(std::min<int64_t>(encoders_, stretches_));
  bool written = false;
  {
    WorkerPool pool(queue, encoders_, s.spec, s.videoHeaders, clock.checkpoints(), replay);
    written = s.writeStretches(
        queue, speaker, frames,
        [&] {
          if (progress) progress(frameTime(queue.encoded()));
        },
        error);
  }
  if (!written || !s.finish(speaker, frames, error)) return false;
  std::error_code ec;
  finalBytes_ = std::filesystem::file_size(path_, ec);
  if (ec) finalBytes_ = s.size > 0 ? static_cast<uint64_t>(s.size) : 0;
  return true;
}

}  // namespace vesmar::record
