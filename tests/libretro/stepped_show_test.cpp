// SPDX-License-Identifier: GPL-2.0-or-later
// The show stepped a frame at a time (frontends/libretro/stepped_show.h), with short procedures
// in place of the show: waits for a key, keys at a step, flickers within a frame, stopping at
// any wait.
#include "frontends/libretro/stepped_show.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace vesmar::libretro {
namespace {

ShowSetup playing(ShowProcedure procedure) {
  ShowSetup setup;
  setup.startSeconds = 43200.0;
  setup.procedure = std::move(procedure);
  return setup;
}

// The last wait of the show: polls with nothing in between until a key comes.
TEST(SteppedShow, AnswersAWaitForAKeyThatPollsWithoutPause) {
  std::atomic<long> polls{0};
  SteppedShow show(playing([&](Services& s) {
    s.openScreen();
    std::string key;
    do {
      key = s.pollKey();
      ++polls;
    } while (key.empty());
    s.plot(Point(int16_t{1}, int16_t{1}), 15);
    s.endShow();
  }));
  for (int n = 0; n < 100; ++n) {
    show.step(false);
    ASSERT_EQ(show.ended(), nullptr) << "frame " << n;
  }
  // The waiting show rests between the steps: a poll or two a frame, not a spin.
  EXPECT_LT(polls.load(), 400);
  show.step(true);  // frame 100; the key goes down at frame 101's time
  EXPECT_EQ(show.ended(), nullptr);
  EXPECT_EQ(show.frame().pixels[kScreenWidth + 1], 0);
  show.step(false);
  ASSERT_NE(show.ended(), nullptr);
  EXPECT_EQ(show.ended()->kind, ShowOutcome::Kind::Ended);
  EXPECT_EQ(show.frame().pixels[kScreenWidth + 1], 15);
}

// A key asked for in step n is seen from frame n + 1 on, whatever the wait it falls in.
TEST(SteppedShow, AKeyAtAStepGoesDownAtTheNextFramesTime) {
  for (const int32_t seconds : {0, 2}) {
    SteppedShow show(playing([&](Services& s) {
      s.openScreen();
      s.sleepSeconds(seconds);  // 0: until a key
      s.plot(Point(int16_t{0}, int16_t{0}), 15);
      s.sleepSeconds(0);
    }));
    for (int n = 0; n < 30; ++n) show.step(false);
    show.step(true);  // frame 30
    EXPECT_EQ(show.frame().pixels[0], 0) << "sleepSeconds(" << seconds << ")";
    EXPECT_TRUE(show.repeats());
    show.step(false);  // frame 31, at the key's time
    EXPECT_EQ(show.frame().pixels[0], 15) << "sleepSeconds(" << seconds << ")";
    EXPECT_FALSE(show.repeats());
    EXPECT_EQ(show.ended(), nullptr);
  }
}

// A palette entry set and set back within one frame shows in it; the next frame shows the
// palette as it is, and the one after repeats it.
TEST(SteppedShow, AFlickerWithinAFrameShowsOnce) {
  SteppedShow show(playing([](Services& s) {
    s.openScreen();
    s.tone(32000, 0.01F);
    s.tone(32000, 0.01F);  // returns once the one before has sounded, half a millisecond in
    s.setPalette(0, 4);
    s.setPalette(0, 0);
    s.tone(32000, 18.2F);
  }));
  show.step(false);
  EXPECT_EQ(show.frame().palette[0], 0);
  show.step(false);
  EXPECT_EQ(show.frame().palette[0], 4);
  EXPECT_FALSE(show.repeats());
  show.step(false);
  EXPECT_EQ(show.frame().palette[0], 0);
  EXPECT_FALSE(show.repeats());
  show.step(false);
  EXPECT_TRUE(show.repeats());
}

// Destroyed at any frame, in any wait, or before its first step, the show stops and its thread
// is joined.
TEST(SteppedShow, StopsWhereverItStands) {
  for (int frames = 0; frames < 40; frames += 3) {
    SteppedShow show(playing([](Services& s) {
      s.openScreen();
      for (;;) {
        s.tone(440, 1.0F);
        s.sleepSeconds(1);
        if (!s.pollKey().empty()) s.sleepSeconds(0);
        (void)s.pollKey();
        (void)s.pollKey();
        (void)s.pollKey();
      }
    }));
    for (int n = 0; n < frames; ++n) show.step(n % 7 == 6);
  }
}

// A show that ends (or fails) holds its last screen, silent, for every frame after.
TEST(SteppedShow, EndsAndKeepsItsLastScreen) {
  SteppedShow show(playing([](Services& s) {
    s.openScreen();
    s.tone(440, 2.0F);     // 0.110 s
    s.tone(32000, 0.01F);  // returns once the one before has sounded
    s.plot(Point(int16_t{2}, int16_t{2}), 12);
    s.endShow();
  }));
  int ended = -1;
  for (int n = 0; n < 40; ++n) {
    show.step(false);
    if (ended < 0 && show.ended() != nullptr) ended = n;
  }
  EXPECT_EQ(ended, 7);  // frame 7 (0.117 s) is the first at or after the end
  EXPECT_EQ(show.frame().pixels[2 * kScreenWidth + 2], 12);
  for (int i = 0; i < kSamplesPerFrame; ++i) ASSERT_EQ(show.samples()[i], 0.0F);
}

}  // namespace
}  // namespace vesmar::libretro
