// SPDX-License-Identifier: GPL-2.0-or-later
// Decodes what the recorder wrote as a video and prints plain facts about it for the tests.
//   video_probe frame VIDEO SECONDS PNG exact|flat
//       the frame shown at SECONDS against the recorder's PNG: "exact": every pixel the same
//       colour (the video scaled down by its own factor); "flat": pixels inside areas of one
//       colour (the 9 x 9 screen pixels around, 18 x 18 video pixels at scale 2: beyond the
//       reach of the encoder's blocks) within 2 levels, for every colour there
//   video_probe sound VIDEO WAV
//       the decoded sound against the WAV: samples, and how many differ
//   video_probe onsets VIDEO WAV FROM UNTIL
//       thumps starting between FROM and UNTIL seconds in each, and the largest onset difference in ms
//   video_probe same VIDEO VIDEO
//       whether two videos decode to the same frames and the same samples
//   video_probe colours VIDEO X Y
//       the colours that screen pixel (X, Y) shows over the video, with how many frames each
// Colour is converted back by the BT.601 studio-range formulas that players use for such files.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 350;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "video_probe: %s\n", what.c_str());
  std::exit(2);
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
};

struct Decoded {
  std::vector<int64_t> framePts;  // in frames of 1/60 s
  std::vector<Picture> frames;    // only those asked for
  std::vector<uint64_t> hashes;   // of every frame's colours, when asked for
  std::vector<float> samples;     // mono, at the stream's rate
  int sampleRate = 0;
};

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(std::lrint(v), 0L, 255L)); }

Picture toRgb(const AVFrame* f) {
  Picture p;
  p.width = f->width;
  p.height = f->height;
  p.rgb.resize(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint32_t v = 0;
      if (f->format == AV_PIX_FMT_YUV420P) {
        const double Y = f->data[0][y * f->linesize[0] + x] - 16.0;
        const double cb = f->data[1][(y / 2) * f->linesize[1] + x / 2] - 128.0;
        const double cr = f->data[2][(y / 2) * f->linesize[2] + x / 2] - 128.0;
        const double r = 1.164384 * Y + 1.596027 * cr;
        const double g = 1.164384 * Y - 0.391762 * cb - 0.812968 * cr;
        const double b = 1.164384 * Y + 2.017232 * cb;
        v = (uint32_t{clampByte(r)} << 16) | (uint32_t{clampByte(g)} << 8) | clampByte(b);
      } else if (f->format == AV_PIX_FMT_BGR0) {
        const uint8_t* px = f->data[0] + y * f->linesize[0] + 4 * x;
        v = (uint32_t{px[2]} << 16) | (uint32_t{px[1]} << 8) | px[0];
      } else if (f->format == AV_PIX_FMT_PAL8) {
        const auto* palette = reinterpret_cast<const uint32_t*>(f->data[1]);
        v = palette[f->data[0][y * f->linesize[0] + x]] & 0xFFFFFF;
      } else {
        die(std::string("unexpected pixel format ") + av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format)));
      }
      p.rgb[static_cast<size_t>(y) * p.width + x] = v;
    }
  }
  return p;
}

float sampleAt(const AVFrame* f, int i) {
  switch (f->format) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const int16_t*>(f->data[0])[i] / 32767.0f;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
      return static_cast<float>(reinterpret_cast<const int32_t*>(f->data[0])[i] / 2147483648.0);
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
      return reinterpret_cast<const float*>(f->data[0])[i];
    default:
      die("unexpected sample format");
  }
}

// Decodes VIDEO; keeps the pictures for which `keep(frame index)` holds, and all the sound.
uint64_t hashOf(const Picture& p) {
  uint64_t h = 1469598103934665603ULL;
  for (uint32_t v : p.rgb) h = (h ^ v) * 1099511628211ULL;
  return h;
}

enum Streams { kVideo = 1, kAudio = 2, kBoth = 3 };

// Decodes the streams asked for; `last` > 0: stops after the video frame of that index.
// `visit`, when given, sees every video frame.
Decoded decode(const char* path, const std::function<bool(int64_t)>& keep, bool hashAll = false, int streams = kBoth,
               int64_t last = -1, const std::function<void(const Picture&)>& visit = nullptr) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0) die(std::string("cannot open ") + path);
  if (avformat_find_stream_info(fmt, nullptr) < 0) die("no stream info");
  Decoded out;
  std::map<int, AVCodecContext*> decoders;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    AVStream* st = fmt->streams[i];
    const int kind = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? kVideo : kAudio;
    if ((streams & kind) == 0) continue;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) die("no decoder");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) die("decoder did not open");
    decoders[static_cast<int>(i)] = ctx;
    if (ctx->codec_type == AVMEDIA_TYPE_AUDIO) out.sampleRate = ctx->sample_rate;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t nextSample = 0;
  bool finished = false;
  const auto take = [&](int index) {
    AVCodecContext* ctx = decoders[index];
    const AVStream* st = fmt->streams[index];
    while (avcodec_receive_frame(ctx, frame) == 0) {
      const int64_t pts = frame->best_effort_timestamp;
      if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        const int64_t n = av_rescale_q_rnd(pts, st->time_base, {1, 60},
                                           static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        out.framePts.push_back(n);
        if (last >= 0 && n >= last) finished = true;
        if (keep(n)) out.frames.push_back(toRgb(frame));
        if (hashAll) out.hashes.push_back(hashOf(toRgb(frame)));
        if (visit) visit(toRgb(frame));
      } else {
        int64_t at = nextSample;
        if (pts != AV_NOPTS_VALUE) at = av_rescale_q(pts, st->time_base, {1, ctx->sample_rate});
        if (at < 0) at = 0;
        if (out.samples.size() < static_cast<size_t>(at)) out.samples.resize(static_cast<size_t>(at), 0.0f);
        out.samples.resize(static_cast<size_t>(at));
        for (int i = 0; i < frame->nb_samples; ++i) out.samples.push_back(sampleAt(frame, i));
        nextSample = at + frame->nb_samples;
      }
      av_frame_unref(frame);
    }
  };
  while (!finished && av_read_frame(fmt, pkt) >= 0) {
    if (decoders.count(pkt->stream_index) != 0) {
      if (avcodec_send_packet(decoders[pkt->stream_index], pkt) < 0) die("a packet did not decode");
      take(pkt->stream_index);
    }
    av_packet_unref(pkt);
  }
  for (auto& [index, ctx] : decoders) {
    avcodec_send_packet(ctx, nullptr);
    take(index);
    avcodec_free_context(&ctx);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return out;
}

// The recorder's PNG as colours.
Picture readPng(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) die(std::string("cannot open ") + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) die("bad PNG");
  png_init_io(png, f);
  png_read_info(png, info);
  Picture p;
  p.width = static_cast<int>(png_get_image_width(png, info));
  p.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  std::vector<uint8_t> row(static_cast<size_t>(p.width));
  for (int y = 0; y < p.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < p.width; ++x) {
      const png_color& c = colours[row[static_cast<size_t>(x)]];
      p.rgb.push_back((uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return p;
}

std::vector<float> readWav(const char* path, int& rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44) die("short WAV");
  rate = static_cast<int>(bytes[24] | (bytes[25] << 8) | (bytes[26] << 16) | (bytes[27] << 24));
  std::vector<float> out;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)) / 32767.0f);
  }
  return out;
}

int frameCommand(const char* video, double seconds, const char* pngPath, const std::string& mode) {
  const auto wanted = static_cast<int64_t>(std::lrint(seconds * 60.0));
  const Decoded d = decode(
      video, [&](int64_t n) { return n == wanted; }, false, kVideo, wanted);
  if (d.frames.size() != 1)
    die("frame " + std::to_string(wanted) + " found " + std::to_string(d.frames.size()) + " times");
  const Picture& v = d.frames[0];
  const Picture screen = readPng(pngPath);
  if (v.width % kWidth != 0 || v.height != v.width / kWidth * kHeight) die("odd video size");
  const int scale = v.width / kWidth;
  const auto shown = [&](int x, int y) {  // the video's colour at screen pixel (x, y): its centre
    return v.rgb[static_cast<size_t>(y * scale + scale / 2) * v.width + x * scale + scale / 2];
  };
  const auto level = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  if (mode == "exact") {
    int64_t differ = 0;
    for (int y = 0; y < v.height; ++y) {
      for (int x = 0; x < v.width; ++x) {
        if (v.rgb[static_cast<size_t>(y) * v.width + x] !=
            screen.rgb[static_cast<size_t>(y / scale) * kWidth + x / scale]) {
          ++differ;
        }
      }
    }
    std::printf("differ %lld\n", static_cast<long long>(differ));
    return 0;
  }
  // Flat areas: the pixels around are one colour, far enough that the encoder's blocks
  // around them hold nothing else.
  constexpr int r = 4;
  std::map<uint32_t, std::pair<int64_t, int>> perColour;  // colour: pixels, worst error
  for (int y = r; y < kHeight - r; ++y) {
    for (int x = r; x < kWidth - r; ++x) {
      const uint32_t c = screen.rgb[static_cast<size_t>(y) * kWidth + x];
      bool flat = true;
      for (int dy = -r; dy <= r && flat; ++dy) {
        for (int dx = -r; dx <= r && flat; ++dx) flat = screen.rgb[static_cast<size_t>(y + dy) * kWidth + x + dx] == c;
      }
      if (!flat) continue;
      const uint32_t got = shown(x, y);
      int err = 0;
      for (int shift : {0, 8, 16}) err = std::max(err, std::abs(level(got, shift) - level(c, shift)));
      auto& entry = perColour[c];
      ++entry.first;
      entry.second = std::max(entry.second, err);
    }
  }
  int worst = 0;
  for (const auto& [c, entry] : perColour) {
    std::printf("colour %06X pixels %lld worst %d\n", c, static_cast<long long>(entry.first), entry.second);
    worst = std::max(worst, entry.second);
  }
  std::printf("colours %zu worst %d\n", perColour.size(), worst);
  return 0;
}

int soundCommand(const char* video, const char* wavPath) {
  const Decoded d = decode(
      video, [](int64_t) { return false; }, false, kAudio);
  int rate = 0;
  const std::vector<float> wav = readWav(wavPath, rate);
  if (rate != d.sampleRate) die("rates differ");
  int64_t differ = 0;
  const size_t n = std::min(wav.size(), d.samples.size());
  for (size_t i = 0; i < n; ++i) differ += std::lrint(wav[i] * 32767.0f) != std::lrint(d.samples[i] * 32767.0f);
  std::printf("samples %zu wav %zu differ %lld\n", d.samples.size(), wav.size(), static_cast<long long>(differ));
  return 0;
}

// Starts of thumps: where the sound first passes half a step's height, less than 2 ms after
// it rose out of 20 ms of quiet.
std::vector<double> onsets(const std::vector<float>& s, int rate, double from, double until) {
  std::vector<double> out;
  const auto quietNeeded = static_cast<int64_t>(rate * 0.02);
  const auto riseWithin = static_cast<int64_t>(rate * 0.002);
  int64_t quiet = quietNeeded;
  int64_t armedAt = -1;
  for (size_t i = 0; i < s.size() && static_cast<double>(i) / rate < until; ++i) {
    const auto at = static_cast<int64_t>(i);
    const float v = std::fabs(s[i]);
    if (v < 0.05f) {
      ++quiet;
      continue;
    }
    if (quiet >= quietNeeded) armedAt = at;
    quiet = 0;
    if (armedAt >= 0 && at - armedAt > riseWithin) armedAt = -1;
    if (armedAt >= 0 && v > 0.25f) {
      if (static_cast<double>(i) / rate >= from) out.push_back(static_cast<double>(i) / rate);
      armedAt = -1;
    }
  }
  return out;
}

int onsetsCommand(const char* video, const char* wavPath, double from, double until) {
  const Decoded d = decode(
      video, [](int64_t) { return false; }, false, kAudio);
  int rate = 0;
  const std::vector<float> wav = readWav(wavPath, rate);
  const std::vector<double> a = onsets(wav, rate, from, until);
  const std::vector<double> b = onsets(d.samples, d.sampleRate, from, until);
  double worst = 0.0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  std::printf("wav %zu video %zu worst-ms %.3f\n", a.size(), b.size(), worst * 1000.0);
  return 0;
}

int sameCommand(const char* first, const char* second) {
  const Decoded a = decode(
      first, [](int64_t) { return false; }, true);
  const Decoded b = decode(
      second, [](int64_t) { return false; }, true);
  size_t frameDiffer = 0;
  for (size_t i = 0; i < std::min(a.hashes.size(), b.hashes.size()); ++i) frameDiffer += a.hashes[i] != b.hashes[i];
  size_t sampleDiffer = 0;
  for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
    sampleDiffer += a.samples[i] != b.samples[i];
  bool ptsInOrder = true;
  for (size_t i = 0; i < a.framePts.size(); ++i) ptsInOrder = ptsInOrder && a.framePts[i] == static_cast<int64_t>(i);
  for (size_t i = 0; i < b.framePts.size(); ++i) ptsInOrder = ptsInOrder && b.framePts[i] == static_cast<int64_t>(i);
  std::printf("frames %zu %zu differ %zu in-order %s samples %zu %zu differ %zu\n", a.hashes.size(), b.hashes.size(),
              frameDiffer, ptsInOrder ? "yes" : "no", a.samples.size(), b.samples.size(), sampleDiffer);
  return 0;
}

int coloursCommand(const char* video, int x, int y) {
  std::map<uint32_t, int64_t> frames;  // colour: frames showing it
  decode(
      video, [](int64_t) { return false; }, false, kVideo, -1,
      [&](const Picture& p) {
        const int scale = p.width / kWidth;
        ++frames[p.rgb[static_cast<size_t>(y * scale + scale / 2) * p.width + x * scale + scale / 2]];
      });
  for (const auto& [colour, count] : frames) std::printf("%06X %lld\n", colour, static_cast<long long>(count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "frame" && argc == 6) return frameCommand(argv[2], std::atof(argv[3]), argv[4], argv[5]);
  if (command == "sound" && argc == 4) return soundCommand(argv[2], argv[3]);
  if (command == "onsets" && argc == 6) return onsetsCommand(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]));
  if (command == "same" && argc == 4) return sameCommand(argv[2], argv[3]);
  if (command == "colours" && argc == 5) return coloursCommand(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: video_probe frame|sound|onsets|same|colours ...\n");
  return 2;
}
