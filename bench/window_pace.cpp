// SPDX-License-Identifier: GPL-2.0-or-later
// The real window's pace, measured from inside: the window front-end as `vesmar` runs it, with
// an observer of the frames it presents and a decorator on the services that timestamps the
// calls that matter. bench/figures.sh runs it under Xvfb and prints what it reports.
//
// One run plays the title (from the first frame that shows the banner's frame to the banner's
// wipe), the rest of the start-up, a key wait that only polls the keyboard, and 1000 pauses of
// 0.1 tick; then it prints one "name value" line per figure.
//
// Usage: window_pace [--title-only] [--key-wait SECONDS] [--launched-at NANOSECONDS]
//   --launched-at: CLOCK_REALTIME when the caller started the program, for start to first frame.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/sdl/window.h"
#include "services/machine.h"
#include "show/show.h"

namespace vesmar {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
double steadyNow() { return seconds(Clock::now()); }

double clockSeconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double cpuNow() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The title from the banner's frame to its wipe: two pauses of 36 ticks, then 147 burst passes
// of 1.1 ticks, less the last pass's 1-tick pause, which still sounds when the wipe comes.
constexpr double kTitleTicks = 36.0 + 36.0 + 147 * 1.1 - 1.0;
constexpr int kPauses = 1000;
constexpr float kPauseTicks = 0.1F;

struct Args {
  bool titleOnly = false;
  double keyWait = 5.0;
  std::optional<double> launchedAt;  // CLOCK_REALTIME, seconds
};

// What was seen, from both threads.
struct Record {
  std::mutex mutex;
  std::condition_variable wipeSeen;
  double mainAt = 0.0;  // steady seconds at main()
  std::optional<double> firstFrameAt, firstFrameRealAt;
  std::optional<double> bannerFrameAt, bannerFrameCpu;
  std::optional<double> bannerDrawnAt;
  std::optional<double> wipeAt, wipeCpu;
  std::optional<double> wipeFrameAt;  // the first frame after the wipe without the banner
  int titleFrames = 0;                // frames presented between the banner's frame and the wipe
  double keyWaitWall = 0.0, keyWaitCpu = 0.0;
  double pausesWall = 0.0, pausesMaxLate = 0.0, pausesCpu = 0.0;
  bool pausesDone = false;
};

// Frames as the window presents them.
class FrameWatch final : public WindowObserver {
 public:
  explicit FrameWatch(Record& record) : record_(record) {}
  void framePresented(const Frame& frame) override {
    const double at = steadyNow();
    const double cpu = cpuNow();
    std::lock_guard lock(record_.mutex);
    if (!record_.firstFrameAt) {
      record_.firstFrameAt = at;
      record_.firstFrameRealAt = clockSeconds(CLOCK_REALTIME);
    }
    // The banner's frame is a box in attribute 1 from (0, 100) to (639, 149).
    const bool showsBanner = frame.pixels[static_cast<size_t>(100) * kScreenWidth] == 1 &&
                             frame.pixels[static_cast<size_t>(149) * kScreenWidth + 639] == 1;
    if (!record_.bannerFrameAt && showsBanner) {
      record_.bannerFrameAt = at;
      record_.bannerFrameCpu = cpu;
    }
    if (record_.bannerFrameAt && !record_.wipeAt) ++record_.titleFrames;
    const bool wiped = frame.pixels[static_cast<size_t>(100) * kScreenWidth] == 0 &&
                       frame.pixels[static_cast<size_t>(149) * kScreenWidth + 639] == 0;
    if (record_.wipeAt && !record_.wipeFrameAt && wiped) {
      record_.wipeFrameAt = at;
      record_.wipeSeen.notify_all();
    }
  }

 private:
  Record& record_;
};

// Hands every call on; notes the banner's frame and its wipe.
class Timestamps final : public Services {
 public:
  Timestamps(Services& inner, Record& record, bool stopAtWipe)
      : inner_(inner), record_(record), stopAtWipe_(stopAtWipe) {}

  void openScreen() override { inner_.openScreen(); }
  void setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override { inner_.setViewport(x1, y1, x2, y2); }
  void setWindow(float x1, float y1, float x2, float y2, YAxis axis) override {
    inner_.setWindow(x1, y1, x2, y2, axis);
  }
  void plot(Point p, int16_t colour) override { inner_.plot(p, colour); }
  void drawLine(Point a, Point b, int16_t colour, Shape shape) override {
    const bool banner = a.x == 0.0F && a.y == 100.0F && b.x == 639.0F && b.y == 149.0F;
    if (banner && shape == Shape::Fill && colour == 0) {
      const double at = steadyNow();
      const double cpu = cpuNow();
      {
        std::lock_guard lock(record_.mutex);
        if (!record_.wipeAt) {
          record_.wipeAt = at;
          record_.wipeCpu = cpu;
        }
      }
    }
    inner_.drawLine(a, b, colour, shape);
    if (banner && shape == Shape::Fill && colour == 0 && stopAtWipe_) {
      // The title is over once the window has shown the wipe.
      std::unique_lock lock(record_.mutex);
      record_.wipeSeen.wait_for(lock, std::chrono::seconds(1), [this] { return record_.wipeFrameAt.has_value(); });
      throw ShowStopped{};
    }
    if (banner && shape == Shape::Box && colour == 1) {
      std::lock_guard lock(record_.mutex);
      if (!record_.bannerDrawnAt) record_.bannerDrawnAt = steadyNow();
    }
  }
  void drawCircle(Point centre, float radius, int16_t colour) override { inner_.drawCircle(centre, radius, colour); }
  void floodFill(Point seed, int16_t fill, int16_t border) override { inner_.floodFill(seed, fill, border); }
  int16_t pointColour(Point p) override { return inner_.pointColour(p); }
  void setPalette(int16_t attribute, int16_t colour) override { inner_.setPalette(attribute, colour); }
  void clearScreen() override { inner_.clearScreen(); }
  void printLine(std::string_view text) override { inner_.printLine(text); }
  void tone(int16_t frequency, float durationTicks) override { inner_.tone(frequency, durationTicks); }
  void setForegroundMusic() override { inner_.setForegroundMusic(); }
  void sleepSeconds(int32_t n) override { inner_.sleepSeconds(n); }
  std::string pollKey() override { return inner_.pollKey(); }
  float timerSeconds() override { return inner_.timerSeconds(); }
  float random() override { return inner_.random(); }
  void seedRandom(double seed) override { inner_.seedRandom(seed); }
  [[noreturn]] void endShow(EndKind kind) override {
    inner_.endShow(kind);
    std::abort();  // endShow never returns
  }
  DataFile openDataFile(const char* name, uint64_t maxBytes) override { return inner_.openDataFile(name, maxBytes); }
  using Services::endShow;
  using Services::plot;

 private:
  Services& inner_;
  Record& record_;
  const bool stopAtWipe_;
};

// The start-up with its title, then a wait that only polls the keyboard, as the show's last
// wait does, then a run of silent pauses.
void Procedure(Services& services, Record& record, const Args& args) {
  Timestamps timed(services, record, args.titleOnly);
  ShowState state;
  StartUp(timed, state);

  const double waitFrom = steadyNow();
  const double waitCpu = cpuNow();
  while (timed.pollKey().empty() && steadyNow() - waitFrom < args.keyWait) {
  }
  const double waitWall = steadyNow() - waitFrom;
  const double waitUsed = cpuNow() - waitCpu;

  // Pause i returns when pause i - 1 has sounded: its lateness is how far that is behind the
  // schedule. A pause of no length after the last one returns when the last has sounded.
  const double length = static_cast<double>(kPauseTicks) / kTicksPerSecond;
  const double pausesCpu0 = cpuNow();
  const double start = steadyNow();
  double maxLate = 0.0;
  for (int i = 0; i <= kPauses; ++i) {
    timed.tone(32000, i < kPauses ? kPauseTicks : 0.0F);
    if (i > 0) maxLate = std::max(maxLate, steadyNow() - (start + i * length));
  }
  const double end = steadyNow();

  std::lock_guard lock(record.mutex);
  record.keyWaitWall = waitWall;
  record.keyWaitCpu = waitUsed;
  record.pausesWall = end - start;
  record.pausesMaxLate = maxLate;
  record.pausesCpu = cpuNow() - pausesCpu0;
  record.pausesDone = true;
}

std::optional<Args> parse(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--title-only") {
      args.titleOnly = true;
    } else if (arg == "--key-wait" && i + 1 < argc) {
      args.keyWait = std::strtod(argv[++i], nullptr);
    } else if (arg == "--launched-at" && i + 1 < argc) {
      args.launchedAt = std::strtod(argv[++i], nullptr) * 1e-9;
    } else {
      return std::nullopt;
    }
  }
  return args;
}

void print(const char* name, double value, const char* unit) { std::printf("%s %.6g%s\n", name, value, unit); }

int Report(Record& r, const Args& args) {
  std::lock_guard lock(r.mutex);
  int status = 0;
  if (r.firstFrameAt) {
    print("main_to_first_frame_ms", (*r.firstFrameAt - r.mainAt) * 1000.0, "");
    if (args.launchedAt) print("start_to_first_frame_ms", (*r.firstFrameRealAt - *args.launchedAt) * 1000.0, "");
  }
  if (r.bannerFrameAt) print("main_to_banner_frame_ms", (*r.bannerFrameAt - r.mainAt) * 1000.0, "");
  if (r.bannerFrameAt && r.bannerDrawnAt)
    print("banner_drawn_to_shown_ms", (*r.bannerFrameAt - *r.bannerDrawnAt) * 1000.0, "");
  if (r.bannerFrameAt && r.wipeAt) {
    // On the show's clock, from the banner's frame drawn to the wipe; the frames shown follow
    // by the sound path's delay.
    const double wall = *r.wipeAt - *r.bannerFrameAt;
    const double drawn = *r.wipeAt - r.bannerDrawnAt.value_or(*r.bannerFrameAt);
    print("title_wall_s", drawn, "");
    print("title_pace", drawn / (kTitleTicks / kTicksPerSecond), "");
    if (r.wipeFrameAt)
      print("title_pace_seen", (*r.wipeFrameAt - *r.bannerFrameAt) / (kTitleTicks / kTicksPerSecond), "");
    print("title_cpu_per_wall", (*r.wipeCpu - *r.bannerFrameCpu) / wall, "");
    print("title_frames_per_s", r.titleFrames / wall, "");
  } else {
    std::fprintf(stderr, "window_pace: the title was not seen whole\n");
    status = 1;
  }
  if (!args.titleOnly) {
    if (r.pausesDone) {
      const double schedule = kPauses * static_cast<double>(kPauseTicks) / kTicksPerSecond;
      print("keywait_wall_s", r.keyWaitWall, "");
      print("keywait_cpu_per_wall", r.keyWaitCpu / r.keyWaitWall, "");
      print("pauses_wall_over_schedule", r.pausesWall / schedule, "");
      print("pauses_max_late_ms", r.pausesMaxLate * 1000.0, "");
      print("pauses_cpu_per_wall", r.pausesCpu / r.pausesWall, "");
    } else {
      std::fprintf(stderr, "window_pace: the run stopped before its pauses were done\n");
      status = 1;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  print("peak_rss_mib", static_cast<double>(usage.ru_maxrss) / 1024.0, "");
  return status;
}

}  // namespace
}  // namespace vesmar

int main(int argc, char** argv) {
  using namespace vesmar;
  Record record;
  record.mainAt = steadyNow();
  const std::optional<Args> args = parse(argc, argv);
  if (!args) {
    std::fprintf(stderr, "usage: window_pace [--title-only] [--key-wait SECONDS] [--launched-at NANOSECONDS]\n");
    return 2;
  }
  FrameWatch watch(record);
  WindowSetup setup;
  setup.observer = &watch;
  setup.procedure = [&record, &args](Services& services) { Procedure(services, record, *args); };
  const int status = runWindow(setup);
  if (status != 0) return status;
  return Report(record, *args);
}
