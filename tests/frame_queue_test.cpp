// The window's ring of frames waiting for their sound: in order, never more than it holds,
// and showing one hands its buffer back without a copy.
#include "frontends/sdl/frame_queue.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vesmar {
namespace {

using Clock = FrameQueue::Clock;

TEST(FrameQueue, FramesComeOutInOrderWithTheirTimes) {
  FrameQueue queue;
  EXPECT_TRUE(queue.empty());
  const Clock::time_point t0{};
  for (int i = 0; i < 3; ++i) {
    queue.next().pixels[0] = static_cast<uint8_t>(i + 1);
    queue.push(t0 + std::chrono::milliseconds(i), t0 + std::chrono::milliseconds(100 + i));
  }
  Frame shown;
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.taken(), t0 + std::chrono::milliseconds(i));
    EXPECT_EQ(queue.due(), t0 + std::chrono::milliseconds(100 + i));
    queue.pop(shown);
    EXPECT_EQ(shown.pixels[0], i + 1);
  }
  EXPECT_TRUE(queue.empty());
}

TEST(FrameQueue, HoldsItsCapacityAndReusesBuffers) {
  FrameQueue queue;
  const Clock::time_point t0{};
  for (size_t i = 0; i < FrameQueue::kCapacity; ++i) {
    ASSERT_FALSE(queue.full());
    queue.push(t0, t0);
  }
  EXPECT_TRUE(queue.full());
  Frame shown;
  const uint8_t* buffer = shown.pixels.data();
  queue.pop(shown);
  EXPECT_FALSE(queue.full());
  // The buffer given back is the next free slot: taking a frame allocates nothing.
  EXPECT_EQ(queue.next().pixels.data(), buffer);
  EXPECT_EQ(shown.pixels.size(), static_cast<size_t>(kScreenWidth * kScreenHeight));
}

}  // namespace
}  // namespace vesmar
