// The screensaver's show after show, on a virtual clock: a show that ends starts the next after
// the black pause, each on fresh services seeded anew, the last wait for a key is answered
// after the look at the field, a failed start is tried again after a minute, and memory stays
// flat from show to show. And calm mode's palette rules.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/calm.h"
#include "frontends/sdl/show_loop.h"
#include "logo/logo.h"
#include "show/show.h"
#include "tests/clock_port.h"

namespace vesmar {
namespace {

using fakes::ClockPort;
using fakes::InPictureFolder;

size_t heapInUse() { return mallinfo2().uordblks; }

TEST(ShowLoop, PlaysShowAfterShowOnFreshServicesWithFlatMemory) {
  InPictureFolder folder;
  ClockPort port(45296.12);
  const ShowLoopTiming timing;
  struct Show {
    double start = 0, end = 0;
    bool startedBlack = false;
    uint64_t number = 0;
    EndKind kind = EndKind::DataFileFailed;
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
    show.kind = end.kind;
    Frame frame;
    loop.takeFrame(frame);
    show.lastScreen = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(frame.pixels.data()), frame.pixels.size()));
  };
  loop.run(kShows);

  ASSERT_EQ(shows.size(), static_cast<size_t>(kShows));
  std::set<size_t> endings;
  for (size_t i = 0; i < shows.size(); ++i) {
    const Show& s = shows[i];
    EXPECT_EQ(s.number, i + 1);
    EXPECT_EQ(s.kind, EndKind::Normal) << "show " << i + 1;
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
  ClockPort port(3600.0);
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

TEST(ShowLoop, ShowsAFailedStartAndTriesAgainAfterAMinute) {
  InPictureFolder folder;
  { std::ofstream(kLogoFileName, std::ios::binary | std::ios::trunc) << "short"; }
  ClockPort port(7200.0);
  const ShowLoopTiming timing;
  std::vector<ShowLoop::End> ends;
  std::vector<double> at;
  ShowLoop loop(port, timing);
  loop.onEnd = [&](const ShowLoop::End& end) {
    ends.push_back(end);
    at.push_back(port.now());
    Frame frame;
    loop.takeFrame(frame);
    // The message is on the screen: white text on the first row of cells.
    EXPECT_GT(std::count(frame.pixels.begin(), frame.pixels.begin() + kScreenWidth * 14, 15), 100);
  };
  loop.run(2);
  ASSERT_EQ(ends.size(), 2U);
  for (const auto& end : ends) {
    EXPECT_EQ(end.kind, EndKind::DataFileFailed);
    EXPECT_EQ(end.printed, "Data file missing or corrupted!");
  }
  EXPECT_GE(at[1] - at[0], timing.retryAfterFailure + timing.blackPause);
  EXPECT_LT(at[1] - at[0], timing.retryAfterFailure + timing.blackPause + 5.0);
}

TEST(CalmPalette, KeepsTheFlashingAttributesStill) {
  // frame palette changes in order | shown 0, 7, 8
  struct Case {
    const char* what;
    std::vector<std::array<int, 3>> frames;  // the frame's 0, 7, 8
    std::vector<std::array<int, 3>> shown;
  };
  const std::vector<Case> cases = {
      {"defaults", {{0, 7, 56}}, {{0, 7, 56}}},
      {"a background flicker", {{0, 7, 56}, {45, 7, 56}, {0, 7, 56}}, {{0, 7, 56}, {0, 7, 56}, {0, 7, 56}}},
      {"a flash of 7 and 8", {{0, 33, 62}, {0, 7, 56}}, {{0, 7, 56}, {0, 7, 56}}},
      {"8 left black", {{0, 7, 62}, {0, 7, 0}, {0, 7, 60}, {0, 7, 0}}, {{0, 7, 56}, {0, 7, 0}, {0, 7, 0}, {0, 7, 0}}},
  };
  for (const Case& c : cases) {
    CalmPalette calm(true);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      Palette p = kDefaultPalette;
      p[0] = static_cast<uint8_t>(c.frames[i][0]);
      p[7] = static_cast<uint8_t>(c.frames[i][1]);
      p[8] = static_cast<uint8_t>(c.frames[i][2]);
      p[3] = 44;  // every other attribute as the show sets it
      const Palette shown = calm.shown(p);
      EXPECT_EQ(shown[0], c.shown[i][0]) << c.what << ", frame " << i;
      EXPECT_EQ(shown[7], c.shown[i][1]) << c.what << ", frame " << i;
      EXPECT_EQ(shown[8], c.shown[i][2]) << c.what << ", frame " << i;
      EXPECT_EQ(shown[3], 44) << c.what;
    }
  }
  // Off, it shows the frame's palette, but still learns where 8 stands; a new show forgets.
  CalmPalette calm(false);
  Palette p = kDefaultPalette;
  p[0] = 9;
  p[8] = 0;
  EXPECT_EQ(calm.shown(p), p);
  calm.setOn(true);
  p[8] = 61;
  EXPECT_EQ(calm.shown(p)[8], 0);
  EXPECT_EQ(calm.shown(p)[0], 0);
  calm.newShow();
  EXPECT_EQ(calm.shown(p)[8], 56);
}

}  // namespace
}  // namespace vesmar
