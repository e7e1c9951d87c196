// SPDX-License-Identifier: GPL-2.0-or-later
// The whole show on the real services, on a virtual clock: it must reach one of its two ends
// (the key after the 2000th generation, or the 1000th trapping) and end through endShow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/machine.h"
#include "show/show.h"
#include "tests/fast_forward_port.h"

namespace vesmar {
namespace {

using fakes::FastForwardPort;
using fakes::InPictureFolder;

TEST(WholeShow, ReachesOneOfItsEndsOnTheRealServices) {
  InPictureFolder folder;
  for (const double midnight : {45296.12, 3600.5}) {
    FastForwardPort port(midnight);
    Machine machine(port);
    ShowState st;
    EndKind kind = EndKind::DataFileFailed;
    bool ended = false;
    try {
      StartUp(machine, st);
      GrowthLoop(machine, st);
    } catch (const ShowEnded& e) {
      ended = true;
      kind = e.kind;
    }
    ASSERT_TRUE(ended) << midnight;
    EXPECT_EQ(kind, EndKind::Normal) << midnight;
    EXPECT_EQ(port.stops, 1) << midnight;
    // No key went down during the show, so it ended in one of its own two ways.
    if (st.trapCount == 1000) {
      EXPECT_LE(st.generation, 2000) << midnight;
      EXPECT_EQ(port.idles, 0) << midnight;
    } else {
      EXPECT_LT(st.trapCount, 1000) << midnight;
      EXPECT_EQ(st.generation, 2001) << midnight;
      EXPECT_GE(port.idles, 1) << midnight;
      EXPECT_EQ(st.keyText, "q") << midnight;
    }
    // The state the procedures share stays within its ranges.
    EXPECT_EQ(st.trapped, 0);
    EXPECT_TRUE((st.spreadX == 2 && st.spreadY == 3) || (st.spreadX == 3 && st.spreadY == 2));
    EXPECT_GE(st.bumpCount, 0);
    EXPECT_LE(st.bumpCount, 16);
    EXPECT_GE(st.wanderX, -1.0F);
    EXPECT_LE(st.wanderX, 200.0F);
    EXPECT_GE(st.wanderY, -1.0F);
    EXPECT_LE(st.wanderY, 200.0F);
    EXPECT_NE(st.growthColour, 0);
    EXPECT_NE(st.growthColour, 7);
    EXPECT_LE(st.growthColour, 13);
    // The show's pace comes from its tones: the virtual clock ran with them.
    EXPECT_GT(port.tones, 10000U);
    EXPECT_GE(port.now() + 1e-6, port.toneSeconds * 0.99);
    // The field window is still set: the centre of the field maps to pixel (319, 175).
    const PixelPoint centre = machine.screen().map(Point(100, 100));
    EXPECT_EQ(centre.x, 319);
    EXPECT_EQ(centre.y, 175);
    std::printf("[ seed %.2f ] %s: generation %d, trappings %d, score %d, %.0f virtual s, %llu tones\n", midnight,
                st.trapCount == 1000 ? "1000th trapping" : "key after the last generation", st.generation, st.trapCount,
                st.score, port.now(), static_cast<unsigned long long>(port.tones));
  }
}

TEST(WholeShow, RunShowEndsThroughEndShowTheSameWayForTheSameSeed) {
  // Nothing is kept between calls, so two runs from one seed leave the same picture.
  InPictureFolder folder;
  std::vector<uint8_t> pictures[2];
  double seconds[2] = {0.0, 0.0};
  for (int run = 0; run < 2; ++run) {
    FastForwardPort port(12345.67);
    Machine machine(port);
    EXPECT_THROW(RunShow(machine), ShowEnded);
    EXPECT_EQ(port.stops, 1);
    pictures[run].assign(machine.screen().pixels(), machine.screen().pixels() + kScreenWidth * kScreenHeight);
    seconds[run] = port.now();
  }
  EXPECT_TRUE(pictures[0] == pictures[1]);
  EXPECT_EQ(seconds[0], seconds[1]);
}

}  // namespace
}  // namespace vesmar
