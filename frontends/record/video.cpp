#include "frontends/record/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "frontends/output/output_file.h"
#include "frontends/record/pictures.h"
#include "services/services.h"

namespace vesmar::record {
namespace {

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
      return {"matroska", "ffv1", AV_PIX_FMT_BGR0, "flac", AV_SAMPLE_FMT_S16, 1, 0};
    case VideoFormat::Avi:
      break;
  }
  return {"avi", "zmbv", AV_PIX_FMT_PAL8, "pcm_s16le", AV_SAMPLE_FMT_S16, 1, 0};
}

constexpr std::array<const char*, 10> kX264Presets = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                                      "medium",    "slow",      "slower",   "veryslow", "placebo"};
constexpr const char* kDefaultX264Preset = "veryfast";
constexpr int kDefaultX264Quality = 18;
constexpr int kDefaultVp9Quality = 20;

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

// Studio-range BT.601 Y, Cb and Cr of the 64 display colours.
struct Ycc {
  std::array<uint8_t, 64> y{}, cb{}, cr{};
  Ycc() {
    for (int c = 0; c < 64; ++c) {
      const uint32_t rgb = egaRgb(c);
      const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
      const auto level = [](double v) { return static_cast<uint8_t>(std::clamp(std::lrint(v), 0L, 255L)); };
      y[c] = level(16.0 + 65.481 * r + 128.553 * g + 24.966 * b);
      cb[c] = level(128.0 - 37.797 * r - 74.203 * g + 112.0 * b);
      cr[c] = level(128.0 + 112.0 * r - 93.786 * g - 18.214 * b);
    }
  }
};
const Ycc kYcc;

int processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// One video encoder as every stretch gets it.
CodecContext openVideoEncoder(VideoFormat format, const VideoSettings& settings, int scale, int threads,
                              bool globalHeader, std::string& error) {
  const Codecs codecs = codecsFor(format);
  const AVCodec* codec = avcodec_find_encoder_by_name(codecs.video);
  if (codec == nullptr) {
    error = std::string("this FFmpeg has no ") + codecs.video + " encoder";
    return nullptr;
  }
  CodecContext ctx(avcodec_alloc_context3(codec));
  ctx->width = kScreenWidth * scale;
  ctx->height = kScreenHeight * scale;
  ctx->pix_fmt = codecs.pixels;
  ctx->time_base = {1, kVideoFps};
  ctx->framerate = {kVideoFps, 1};
  ctx->sample_aspect_ratio = {35, 48};  // 640 x 350 shown at 4:3
  ctx->thread_count = threads;
  if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (codecs.pixels == AV_PIX_FMT_YUV420P) {
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->colorspace = AVCOL_SPC_SMPTE170M;
    ctx->color_primaries = AVCOL_PRI_SMPTE170M;
    ctx->color_trc = AVCOL_TRC_SMPTE170M;
  }
  AVDictionary* options = nullptr;
  switch (format) {
    case VideoFormat::Mp4:
      av_dict_set(&options, "preset", settings.preset.empty() ? kDefaultX264Preset : settings.preset.c_str(), 0);
      av_dict_set(&options, "tune", "animation", 0);
      av_dict_set(&options, "profile", "high", 0);
      av_dict_set_int(&options, "crf", settings.quality >= 0 ? settings.quality : kDefaultX264Quality, 0);
      break;
    case VideoFormat::WebM: {
      const bool good = settings.preset == "good";
      av_dict_set(&options, "deadline", good ? "good" : "realtime", 0);
      av_dict_set_int(&options, "cpu-used", good ? 4 : 8, 0);
      av_dict_set_int(&options, "row-mt", 1, 0);
      av_dict_set_int(&options, "crf", settings.quality >= 0 ? settings.quality : kDefaultVp9Quality, 0);
      ctx->bit_rate = 0;
      break;
    }
    case VideoFormat::Mkv:
      av_dict_set_int(&options, "level", 3, 0);
      av_dict_set_int(&options, "slicecrc", 1, 0);
      // The range coder with the larger context model: two fifths smaller than the default.
      av_dict_set_int(&options, "coder", 1, 0);
      av_dict_set_int(&options, "context", 1, 0);
      ctx->gop_size = 60;
      break;
    case VideoFormat::Avi:
      ctx->gop_size = 60;
      break;
  }
  const int code = avcodec_open2(ctx.get(), codec, &options);
  av_dict_free(&options);
  if (code < 0) {
    error = std::string("the ") + codecs.video + " encoder did not start: " + avError(code);
    return nullptr;
  }
  return ctx;
}

// Fills `frame` (the encoder's pixel format) with `shown` at `scale`, a screen row at a time.
void fillPicture(const Frame& shown, int scale, AVFrame* frame) {
  std::array<uint8_t, 16> colour{};
  for (size_t a = 0; a < 16; ++a) colour[a] = static_cast<uint8_t>(shown.palette[a] & 63);
  const auto width = static_cast<size_t>(kScreenWidth * scale);
  std::array<uint8_t, kScreenWidth> row{};  // display colours of one screen row
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    const uint8_t* attributes = shown.pixels.data() + static_cast<size_t>(sy) * kScreenWidth;
    for (size_t x = 0; x < row.size(); ++x) row[x] = colour[attributes[x] & 15];
    const auto line = [&](int plane, int y) { return frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane]; };
    const int top = sy * scale;
    switch (frame->format) {
      case AV_PIX_FMT_YUV420P: {
        uint8_t* luma = line(0, top);
        for (size_t x = 0; x < row.size(); ++x) std::memset(luma + x * scale, kYcc.y[row[x]], static_cast<size_t>(scale));
        for (int k = 1; k < scale; ++k) std::memcpy(line(0, top + k), luma, width);
        if (scale >= 2) {
          // Each chroma sample covers 2 x 2 pixels, all of one screen pixel.
          const int half = scale / 2;
          uint8_t* cb = line(1, top / 2);
          uint8_t* cr = line(2, top / 2);
          for (size_t x = 0; x < row.size(); ++x) {
            std::memset(cb + x * half, kYcc.cb[row[x]], static_cast<size_t>(half));
            std::memset(cr + x * half, kYcc.cr[row[x]], static_cast<size_t>(half));
          }
          for (int k = 1; k < half; ++k) {
            std::memcpy(line(1, top / 2 + k), cb, width / 2);
            std::memcpy(line(2, top / 2 + k), cr, width / 2);
          }
        } else if (sy % 2 == 1) {
          // At scale 1 a chroma sample is the average of the 2 x 2 screen pixels it covers.
          const uint8_t* above = shown.pixels.data() + static_cast<size_t>(sy - 1) * kScreenWidth;
          uint8_t* cb = line(1, sy / 2);
          uint8_t* cr = line(2, sy / 2);
          for (size_t cx = 0; cx < row.size() / 2; ++cx) {
            const uint8_t c[4] = {row[2 * cx], row[2 * cx + 1], colour[above[2 * cx] & 15], colour[above[2 * cx + 1] & 15]};
            int sumB = 2, sumR = 2;
            for (uint8_t v : c) {
              sumB += kYcc.cb[v];
              sumR += kYcc.cr[v];
            }
            cb[cx] = static_cast<uint8_t>(sumB / 4);
            cr[cx] = static_cast<uint8_t>(sumR / 4);
          }
        }
        break;
      }
      case AV_PIX_FMT_BGR0: {
        uint8_t* out = line(0, top);
        for (size_t x = 0; x < row.size(); ++x) {
          const uint32_t rgb = egaRgb(row[x]);
          for (int k = 0; k < scale; ++k) {
            uint8_t* px = out + 4 * (x * scale + static_cast<size_t>(k));
            px[0] = static_cast<uint8_t>(rgb);
            px[1] = static_cast<uint8_t>(rgb >> 8);
            px[2] = static_cast<uint8_t>(rgb >> 16);
            px[3] = 0;
          }
        }
        for (int k = 1; k < scale; ++k) std::memcpy(line(0, top + k), out, 4 * width);
        break;
      }
      case AV_PIX_FMT_PAL8: {
        uint8_t* out = line(0, top);
        for (size_t x = 0; x < row.size(); ++x) {
          std::memset(out + x * scale, attributes[x] & 15, static_cast<size_t>(scale));
        }
        for (int k = 1; k < scale; ++k) std::memcpy(line(0, top + k), out, width);
        break;
      }
      default:
        break;
    }
  }
  if (frame->format == AV_PIX_FMT_PAL8) {
    auto* palette = reinterpret_cast<uint32_t*>(frame->data[1]);
    for (size_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (i < 16 ? egaRgb(colour[i]) : 0u);
  }
}

bool sameExtradata(const AVCodecContext* a, const AVCodecContext* b) {
  return a->extradata_size == b->extradata_size &&
         (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

// The frames [first, end) of the show, encoded by one worker.
struct Stretch {
  int64_t first = 0;
  int64_t end = 0;
  bool done = false;
  std::string error;
  std::deque<PacketPtr> packets;  // encoded, not yet written
};

}  // namespace

std::optional<VideoFormat> videoFormatFor(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
    if (!settings.preset.empty() &&
        std::find_if(kX264Presets.begin(), kX264Presets.end(),
                     [&](const char* p) { return settings.preset == p; }) == kX264Presets.end()) {
      error = "--preset for .mp4 is one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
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

struct VideoWriter::State {
  Codecs codecs{};
  int scale = 1;
  int threads = 1;  // of each video encoder
  OutputFile output;  // the file while it is written: a temporary beside the name
  AVFormatContext* format = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  CodecContext videoTemplate;  // the settings every stretch's encoder must match
  CodecContext audio;
  FramePtr audioFrame;
  PacketPtr packet;
  int64_t samplesSent = 0;
  std::vector<float> samples;  // rendered, not yet sent
  int64_t lastVideoDts = INT64_MIN;

  ~State() {
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  bool writePacket(AVPacket* pkt, AVCodecContext* from, AVStream* to, std::string& error) {
    pkt->stream_index = to->index;
    av_packet_rescale_ts(pkt, from->time_base, to->time_base);
    const int code = av_interleaved_write_frame(format, pkt);
    if (code < 0) {
      error = "writing failed: " + avError(code);
      return false;
    }
    return true;
  }

  bool drainAudio(std::string& error) {
    for (;;) {
      const int code = avcodec_receive_packet(audio.get(), packet.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) {
        error = "the sound could not be encoded: " + avError(code);
        return false;
      }
      if (!writePacket(packet.get(), audio.get(), audioStream, error)) return false;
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
  delete state_;
  state_ = new State;
  State& s = *state_;
  s.codecs = codecsFor(format_);
  s.scale = settings_.scale > 0 ? settings_.scale : s.codecs.scale;
  workers_ = settings_.workers > 0 ? settings_.workers : processorsAvailable();

  // A temporary name in the same folder, renamed at the end: nothing half written ever has
  // the name asked for. The file is written through the name, as the muxer may open it again.
  if (!s.output.open(path_, false, error)) return false;
  const std::string url = "file:" + s.output.writingPath();  // a plain file, whatever the name looks like
  int code = avformat_alloc_output_context2(&s.format, nullptr, s.codecs.muxer, nullptr);
  if (code < 0 || s.format == nullptr) {
    error = std::string("this FFmpeg cannot write ") + s.codecs.muxer + ": " + avError(code);
    return false;
  }
  s.format->url = av_strdup(url.c_str());
  const bool globalHeader = (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  // Workers side by side use the processors better than the encoders' own threads do, and an
  // encoder on one thread makes the same stream on any machine; a single worker takes them all.
  s.threads = workers_ == 1 ? processorsAvailable() : 1;
  s.videoTemplate = openVideoEncoder(format_, settings_, s.scale, s.threads, globalHeader, error);
  if (!s.videoTemplate) return false;

  const AVCodec* audioCodec = avcodec_find_encoder_by_name(s.codecs.audio);
  if (audioCodec == nullptr) {
    error = std::string("this FFmpeg has no ") + s.codecs.audio + " encoder";
    return false;
  }
  s.audio.reset(avcodec_alloc_context3(audioCodec));
  AVCodecContext* a = s.audio.get();
  a->sample_rate = kVideoSampleRate;
  a->sample_fmt = s.codecs.samples;
  av_channel_layout_default(&a->ch_layout, 1);
  a->time_base = {1, kVideoSampleRate};
  if (s.codecs.audioBitRate > 0) a->bit_rate = s.codecs.audioBitRate;
  if (globalHeader) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  code = avcodec_open2(a, audioCodec, nullptr);
  if (code < 0) {
    error = std::string("the ") + s.codecs.audio + " encoder did not start: " + avError(code);
    return false;
  }
  s.audioFrame.reset(av_frame_alloc());
  s.audioFrame->format = a->sample_fmt;
  s.audioFrame->sample_rate = a->sample_rate;
  av_channel_layout_copy(&s.audioFrame->ch_layout, &a->ch_layout);
  s.audioFrame->nb_samples = a->frame_size > 0 ? a->frame_size : kSamplesPerFrame;
  if (av_frame_get_buffer(s.audioFrame.get(), 0) < 0) {
    error = "out of memory";
    return false;
  }
  s.packet.reset(av_packet_alloc());

  s.videoStream = avformat_new_stream(s.format, nullptr);
  s.audioStream = avformat_new_stream(s.format, nullptr);
  if (s.videoStream == nullptr || s.audioStream == nullptr ||
      avcodec_parameters_from_context(s.videoStream->codecpar, s.videoTemplate.get()) < 0 ||
      avcodec_parameters_from_context(s.audioStream->codecpar, a) < 0) {
    error = "the streams could not be set up";
    return false;
  }
  s.videoStream->time_base = s.videoTemplate->time_base;
  s.videoStream->avg_frame_rate = {kVideoFps, 1};
  s.videoStream->r_frame_rate = {kVideoFps, 1};
  s.videoStream->sample_aspect_ratio = s.videoTemplate->sample_aspect_ratio;
  s.audioStream->time_base = a->time_base;

  code = avio_open(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) {
    error = path_ + ": " + avError(code);
    return false;
  }
  AVDictionary* options = nullptr;
  // A browser can start playing an MP4 before it has all of it.
  if (format_ == VideoFormat::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
  code = avformat_write_header(s.format, &options);
  av_dict_free(&options);
  if (code < 0) {
    error = path_ + ": " + avError(code);
    return false;
  }
  return true;
}

bool VideoWriter::write(const FrameClock& clock, Speaker& speaker, const Replay& replay,
                        const std::function<void(double seconds)>& progress, std::string& error) {
  State& s = *state_;
  const int64_t frames = clock.frames();
  const std::vector<uint64_t>& checkpoints = clock.checkpoints();
  if (frames == 0) {
    error = "the recording is shorter than one frame (1/60 s)";
    return false;
  }

  // Stretches of whole seconds, a few for each worker so that they finish close together,
  // none longer than half a minute; a single worker encodes the whole show in one.
  const int64_t perWorker = (frames + workers_ * 4 - 1) / std::max<int64_t>(1, workers_ * 4);
  const int64_t length = workers_ == 1 ? std::max<int64_t>(frames, 1)
                                       : std::clamp<int64_t>((perWorker + 59) / 60 * 60, 60, 1800);
  std::deque<Stretch> stretches;
  for (int64_t first = 0; first < frames; first += length) {
    stretches.push_back({first, std::min(frames, first + length), false, {}, {}});
  }
  stretches_ = static_cast<int64_t>(stretches.size());
  const int workers = static_cast<int>(std::min<int64_t>(workers_, std::max<int64_t>(1, stretches_)));
  workers_ = workers;  // as many as there are stretches at most
  const int threads = s.threads;

  std::mutex mutex;
  std::condition_variable changed;
  size_t nextStretch = 0;
  size_t written = 0;  // stretches written out so far
  std::atomic<bool> abort{false};
  std::atomic<int64_t> encoded{0};  // frames handed to the encoders, by all workers
  const bool globalHeader = (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  const auto encodeStretch = [&](Stretch& stretch) {
    std::string failure;
    CodecContext ctx = openVideoEncoder(format_, settings_, s.scale, threads, globalHeader, failure);
    if (ctx && !sameExtradata(ctx.get(), s.videoTemplate.get())) {
      failure = "the encoders of two stretches disagree on their headers";
    }
    FramePtr picture(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    Frame shown;
    int64_t next = 0;
    const auto receive = [&]() {
      for (;;) {
        const int code = avcodec_receive_packet(ctx.get(), packet.get());
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) {
          failure = "a frame could not be encoded: " + avError(code);
          return false;
        }
        if (packet->duration == 0) packet->duration = 1;
        PacketPtr copy(av_packet_alloc());
        av_packet_move_ref(copy.get(), packet.get());
        std::lock_guard lock(mutex);
        stretch.packets.push_back(std::move(copy));
        changed.notify_all();
      }
    };
    if (failure.empty()) {
      picture->format = ctx->pix_fmt;
      picture->width = ctx->width;
      picture->height = ctx->height;
      if (av_frame_get_buffer(picture.get(), 0) < 0) failure = "out of memory";
    }
    if (failure.empty()) {
      try {
        replay([&](Screen& screen, double, double to, uint64_t calls) {
          while (frameTime(next) < to) {
            if (abort.load(std::memory_order_relaxed)) throw ShowStopped{};
            if (next % kCheckpointFrames == 0) {
              const auto index = static_cast<size_t>(next / kCheckpointFrames);
              if (index >= checkpoints.size() || checkpoints[index] != calls) {
                failure = "the show did not play the same again (at frame " + std::to_string(next) + ")";
                throw ShowStopped{};
              }
            }
            // The frame before the stretch clears the palette latch, as it would in one run.
            if (next + 1 == stretch.first) screen.takeFrame(shown);
            if (next >= stretch.first) {
              screen.takeFrame(shown);
              int code = av_frame_make_writable(picture.get());
              if (code >= 0) {
                fillPicture(shown, s.scale, picture.get());
                picture->pts = next;
                code = avcodec_send_frame(ctx.get(), picture.get());
              }
              if (code < 0) {
                failure = "a frame could not be encoded: " + avError(code);
                throw ShowStopped{};
              }
              if (!receive()) throw ShowStopped{};
              encoded.fetch_add(1, std::memory_order_relaxed);
            }
            ++next;
            if (next == stretch.end) throw ShowStopped{};
          }
        });
      } catch (const ShowStopped&) {
      }
      if (failure.empty() && !abort && next != stretch.end) {
        failure = "the show ended early when played again (at frame " + std::to_string(next) + ")";
      }
      if (failure.empty() && !abort) {
        const int code = avcodec_send_frame(ctx.get(), nullptr);
        if (code < 0) failure = "a frame could not be encoded: " + avError(code);
        else receive();
      }
    }
    std::lock_guard lock(mutex);
    stretch.error = std::move(failure);
    stretch.done = true;
    changed.notify_all();
  };

  const auto work = [&]() {
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock lock(mutex);
        // Not too far ahead of the writer: finished stretches wait in memory.
        changed.wait(lock, [&] {
          return abort || nextStretch >= stretches.size() || nextStretch < written + 2 * static_cast<size_t>(workers);
        });
        if (abort || nextStretch >= stretches.size()) return;
        index = nextStretch++;
      }
      encodeStretch(stretches[index]);
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(workers));
  for (int w = 0; w < workers; ++w) pool.emplace_back(work);

  bool ok = true;
  for (size_t k = 0; k < stretches.size() && ok; ++k) {
    Stretch& stretch = stretches[k];
    for (;;) {
      PacketPtr pkt;
      {
        std::unique_lock lock(mutex);
        while (!changed.wait_for(lock, std::chrono::milliseconds(250),
                                 [&] { return stretch.done || !stretch.packets.empty(); })) {
          if (progress) progress(frameTime(encoded.load()));
        }
        if (stretch.packets.empty()) break;  // done, all written
        pkt = std::move(stretch.packets.front());
        stretch.packets.pop_front();
      }
      // The sound runs a second ahead of the pictures, so the two interleave closely.
      const int64_t soundUntil = std::min(frames, std::max<int64_t>(pkt->dts, 0) + kVideoFps) * kSamplesPerFrame;
      if (!s.feedAudio(speaker, soundUntil, false, error)) {
        ok = false;
        break;
      }
      if (pkt->dts <= s.lastVideoDts) {
        error = "the stretches do not join (frame " + std::to_string(pkt->dts) + ")";
        ok = false;
        break;
      }
      s.lastVideoDts = pkt->dts;
      if (!s.writePacket(pkt.get(), s.videoTemplate.get(), s.videoStream, error)) {
        ok = false;
        break;
      }
      if (progress) progress(frameTime(encoded.load()));
    }
    if (ok && !stretch.error.empty()) {
      error = stretch.error;
      ok = false;
    }
    {
      std::lock_guard lock(mutex);
      written = k + 1;
      changed.notify_all();
    }
  }
  {
    std::lock_guard lock(mutex);
    if (!ok) abort = true;
    changed.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (!ok) return false;

  if (!s.feedAudio(speaker, frames * kSamplesPerFrame, true, error)) return false;
  int code = av_write_trailer(s.format);
  if (code < 0) {
    error = "writing failed: " + avError(code);
    return false;
  }
  code = s.format->pb->error;
  const int64_t size = avio_size(s.format->pb);  // a device has no size of its own
  const int closed = avio_closep(&s.format->pb);
  if (code < 0 || closed < 0) {
    error = "writing failed: " + avError(code < 0 ? code : closed);
    return false;
  }
  if (!s.output.commit(error)) return false;
  std::error_code ec;
  finalBytes_ = std::filesystem::file_size(path_, ec);
  if (ec) finalBytes_ = size > 0 ? static_cast<uint64_t>(size) : 0;
  return true;
}

}  // namespace vesmar::record
