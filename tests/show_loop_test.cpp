// SPDX-License-Identifier: GPL-2.0-or-later
// The screensaver's show after show, on a virtual clock: a show that ends starts the next after
// the black pause, each on fresh services seeded anew, the last wait for a key is answered
// after the look at the field, a failed start is tried again after a minute, and memory stays
// flat from show to show.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/kit/show_loop.h"
#include "logo/logo.h"
#include "show/show.h"
#include "tests/fast_forward_port.h"

namespace vesmar {
namespace {

using fakes::FastForwardPort;
using fakes::InPictureFolder;

size_t heapInUse() { return mallinfo2().uordblks; }

TEST(ShowLoop, PlaysShowAfterShowOnFreshServicesWithFlatMemory) {
  InPictureFolder folder;
  FastForwardPort port(45296.12);
  const ShowLoopTiming timing;
  struct Show {
    double start = 0, end = 0;
    bool startedBlack = false;
    uint64_t number = 0;
    ShowOutcome::Kind kind = ShowOutcome::Kind::DataFileFailed;
    size_t lastScreen = 0;  // a hash of the field it ended on
    size_t heap = 0;
  };
  constexpr int kShows = 5;
  std::vector<Show> shows;
  shows.reserve(kShows);
  ShowLoop* self = nullptr;
  ShowLoop loop(port, timing, [&](Services& services) {
    Show show;
    show.start = port.now();
    Frame frame;
    self->takeFrame(frame);
    show.startedBlack = std::all_of(frame.pixels.begin(), frame.pixels.end(), [](uint8_t p) { return p == 0; }) &&
                        frame.palette == kDefaultPalette;
    show.number = self->show();
    shows.push_back(show);
    RunShow(services);
  });
  self = &loop;
  loop.onEnd = [&](const ShowLoop::End& end) {
    ASSERT_FALSE(shows.empty());
    Show& show = shows.back();
    show.heap = heapInUse();
    EXPECT_EQ(end.show, show.number);
    show.end = port.now();
    show.kind = end.outcome.kind;
    Frame frame;
    loop.takeFrame(frame);
    show.lastScreen = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(frame.pixels.data()), frame.pixels.size()));
  };
  EXPECT_EQ(loop.run(kShows).kind, ShowOutcome::Kind::Ended);

  ASSERT_EQ(shows.size(), static_cast<size_t>(kShows));
  std::set<size_t> endings;
  for (size_t i = 0; i < shows.size(); ++i) {
    const Show& s = shows[i];
    EXPECT_EQ(s.number, i + 1);
    EXPECT_EQ(s.kind, ShowOutcome::Kind::Ended) << "show " << i + 1;
    EXPECT_TRUE(s.startedBlack) << "show " << i + 1;
    // A show runs for about 80 minutes of its tones.
    EXPECT_GT(s.end - s.start, 600.0) << "show " << i + 1;
    if (i > 0) {
      EXPECT_NEAR(s.start - shows[i - 1].end, timing.blackPause, 1e-9) << "show " << i + 1;
    }
    endings.insert(s.lastScreen);
  }
  // Each show was seeded from the clock at its own start: no two end on the same field.
  EXPECT_EQ(endings.size(), shows.size());
  // Memory after the later shows is what it was after the second (the first may warm caches).
  for (size_t i = 2; i < shows.size(); ++i) {
    const auto grown = static_cast<int64_t>(shows[i].heap) - static_cast<int64_t>(shows[1].heap);
    EXPECT_LT(grown, 64 * 1024) << "the heap grew by " << grown << " bytes by the end of show " << i + 1;
  }
}

TEST(ShowLoop, AnswersTheLastWaitForAKeyAfterTheLookAtTheField) {
  FastForwardPort port(3600.0);
  ShowLoopTiming timing;
  timing.finalLook = 7.5;
  std::vector<double> keyAt;
  ShowLoop loop(port, timing, [&](Services& s) {
    // Waits for a key as the show does after its last generation.
    const double from = port.now();
    std::string key;
    do {
      key = s.pollKey();
    } while (key.empty());
    keyAt.push_back(port.now() - from);
    s.endShow();
  });
  loop.run(2);
  ASSERT_EQ(keyAt.size(), 2U);
  for (const double t : keyAt) EXPECT_NEAR(t, timing.finalLook, 1e-9);
  // The port's own keys never reach the show: its idle was never asked for one.
  EXPECT_EQ(port.idles, 0);
}

TEST(ShowLoop, ShowsAFailedStartAndTriesAgainEveryMinuteUntilTheFileIsBack) {
  InPictureFolder folder;
  std::string good;
  {
    std::ifstream in(kLogoFileName, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  { std::ofstream(kLogoFileName, std::ios::binary | std::ios::trunc) << "short"; }
  FastForwardPort port(7200.0);
  const ShowLoopTiming timing;
  std::vector<ShowLoop::End> ends;
  std::vector<double> at;
  ShowLoop loop(port, timing, [&](Services& s) {
    at.push_back(port.now());
    RunShow(s);
  });
  loop.onEnd = [&](const ShowLoop::End& end) {
    ends.push_back(end);
    if (end.outcome.kind == ShowOutcome::Kind::DataFileFailed) {
      Frame frame;
      loop.takeFrame(frame);
      // The message is on the screen: white text on the first row of cells.
      EXPECT_GT(std::count(frame.pixels.begin(), frame.pixels.begin() + kScreenWidth * 14, 15), 100);
    }
    // Mended while the third try's message is up: the fourth try finds it.
    if (ends.size() == 3) std::ofstream(kLogoFileName, std::ios::binary | std::ios::trunc) << good;
  };
  loop.run(4);
  ASSERT_EQ(ends.size(), 4U);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ends[i].outcome.kind, ShowOutcome::Kind::DataFileFailed) << i;
    EXPECT_EQ(ends[i].outcome.message, "Data file missing or corrupted!") << i;
  }
  EXPECT_EQ(ends[3].outcome.kind, ShowOutcome::Kind::Ended);
  // The tries a minute apart on the clock, however long each failed start took: no drift.
  ASSERT_EQ(at.size(), 4U);
  for (size_t i = 1; i < at.size(); ++i)
    EXPECT_NEAR(at[i] - at[0], static_cast<double>(i) * timing.retryAfterFailure, 1e-6) << i;
}

// A port that stops the show at its first wait after a number of them, as a closed window does.
class StoppingPort final : public Port {
 public:
  explicit StoppingPort(int waits) : left_(waits) {}
  double now() override { return now_; }
  double secondsSinceMidnight() override { return 100.0 + now_; }
  bool waitUntil(double until, bool) override {
    if (left_-- <= 0) throw ShowStopped{};
    now_ = std::max(now_, until);
    return false;
  }
  bool takeKey(std::string&) override { return false; }
  void idle() override {}
  void playTone(const ToneEvent&) override {}
  void stopSound() override {}
  void screenChanged() override {}

 private:
  int left_;
  double now_ = 0.0;
};

TEST(ShowLoop, EndsWhenTheShowOrAPauseIsStoppedOrAShowBreaks) {
  // waits the port allows | what each show does | shows ended before | the outcome
  struct Case {
    const char* what;
    int waits;
    bool breaks;
    size_t ends;
    ShowOutcome::Kind kind;
  };
  const std::vector<Case> cases = {
      {"stopped in the first show", 1, false, 0, ShowOutcome::Kind::Stopped},
      {"stopped in the black pause after the first", 2, false, 1, ShowOutcome::Kind::Stopped},
      {"stopped in the second show", 3, false, 1, ShowOutcome::Kind::Stopped},
      {"an error in the first show", 5, true, 0, ShowOutcome::Kind::Failed},
  };
  for (const Case& c : cases) {
    StoppingPort port(c.waits);
    ShowLoop loop(port, {}, [&](Services& s) {
      if (c.breaks) throw std::runtime_error("broken");
      s.sleepSeconds(1);
      s.sleepSeconds(1);
    });
    size_t ends = 0;
    loop.onEnd = [&](const ShowLoop::End&) { ++ends; };
    const ShowOutcome outcome = loop.run(5);
    EXPECT_EQ(outcome.kind, c.kind) << c.what;
    EXPECT_EQ(ends, c.ends) << c.what;
    if (c.breaks) {
      EXPECT_EQ(outcomeReport("vesmar", outcome), "vesmar: broken\n") << c.what;
    }
  }
}

}  // namespace
}  // namespace vesmar
