// SPDX-License-Identifier: GPL-2.0-or-later
// The front-end kit: how a show's end becomes an outcome and its report, the pixel table in
// every format, calm mode's palette as the show's screen keeps it, the local clock read once,
// and the programs' version line.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontends/kit/calm.h"
#include "frontends/kit/local_clock.h"
#include "frontends/kit/pixels.h"
#include "frontends/kit/programs.h"
#include "frontends/kit/real_time_port.h"
#include "frontends/kit/show_outcome.h"
#include "logo/logo.h"
#include "tests/fast_forward_port.h"

namespace vesmar {
namespace {

using fakes::FastForwardPort;
using fakes::InPictureFolder;

TEST(ShowOutcome, TellsHowTheShowEndedAndWhatToReport) {
  InPictureFolder folder;
  // what the procedure does | the outcome | its report
  struct Case {
    const char* what;
    ShowProcedure procedure;
    ShowOutcome::Kind kind;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"returns", [](Services&) {}, ShowOutcome::Kind::Ended, ""},
      {"ends by its rules", [](Services& s) { s.endShow(); }, ShowOutcome::Kind::Ended, ""},
      {"is stopped from outside", [](Services&) { throw ShowStopped{}; }, ShowOutcome::Kind::Stopped, ""},
      {"breaks", [](Services&) { throw std::runtime_error("no memory"); }, ShowOutcome::Kind::Failed,
       "prog: no memory\n"},
      {"throws something else", [](Services&) { throw 3; }, ShowOutcome::Kind::Failed,
       "prog: the show stopped on an unknown error\n"},
  };
  for (const Case& c : cases) {
    FastForwardPort port(0.0);
    Machine machine(port);
    const ShowOutcome outcome = runShow(machine, c.procedure);
    EXPECT_EQ(outcome.kind, c.kind) << c.what;
    EXPECT_EQ(outcomeReport("prog", outcome), c.report) << c.what;
  }
}

TEST(ShowOutcome, ReportsAFailedDataFileOnceForEveryProgram) {
  InPictureFolder folder;
  { std::ofstream(kLogoFileName, std::ios::binary | std::ios::trunc) << "short"; }
  FastForwardPort port(0.0);
  Machine machine(port);
  const ShowOutcome outcome = runShow(machine);  // the show itself
  ASSERT_EQ(outcome.kind, ShowOutcome::Kind::DataFileFailed);
  EXPECT_EQ(outcome.message, kLogoFailureText);
  EXPECT_EQ(outcome.problem, "./vesmar.bin: 5 bytes, 11416 expected");
  EXPECT_EQ(outcomeReport("vesmar", outcome),
            "vesmar: Data file missing or corrupted! (./vesmar.bin: 5 bytes, 11416 expected)\n");
}

// A frame of every attribute in turn, a row of each.
std::vector<uint8_t> everyAttribute() {
  std::vector<uint8_t> pixels(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / kScreenWidth + i) % 16);
  return pixels;
}

TEST(PixelTable, WritesEachFormatAsItsSurfaceTakesIt) {
  // format | bytes | display colour 0, 1 (blue), 20 (brown), 63 (white), 56 (dark grey), as bytes in memory on
  // this machine; Rgba32 in memory order whatever the machine
  struct Case {
    const char* what;
    PixelFormat format;
    int bytes;
    std::array<uint32_t, 5> values;  // 32- and 16-bit: the word; 8-bit: the byte
  };
  const std::array<int, 5> colours = {0, 1, 20, 63, 56};
  const std::vector<Case> cases = {
      {"ARGB8888", PixelFormat::Argb8888, 4, {0xFF000000, 0xFF0000AA, 0xFFAA5500, 0xFFFFFFFF, 0xFF555555}},
      {"XRGB8888", PixelFormat::Xrgb8888, 4, {0x000000, 0x0000AA, 0xAA5500, 0xFFFFFF, 0x555555}},
      {"RGB565", PixelFormat::Rgb565, 2, {0x0000, 0x0015, 0xAAA0, 0xFFFF, 0x52AA}},
      {"8-bit display colour", PixelFormat::Colour8, 1, {0, 1, 20, 63, 56}},
  };
  for (const Case& c : cases) {
    const PixelTable table(c.format);
    EXPECT_EQ(table.bytesPerPixel(), c.bytes) << c.what;
    for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(table.colour(colours[i]), c.values[i]) << c.what << " " << i;
  }
  // RGBA bytes: R, G, B, A in memory, on any machine.
  const PixelTable rgba(PixelFormat::Rgba32);
  const uint32_t brown = rgba.colour(20);
  uint8_t bytes[4];
  std::memcpy(bytes, &brown, 4);
  EXPECT_EQ((std::array<int, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<int, 4>{0xAA, 0x55, 0x00, 0xFF}));
}

TEST(PixelTable, ConvertsAFrameThroughItsPaletteWithAnyPitch) {
  Frame frame;
  frame.pixels = everyAttribute();
  frame.palette[3] = 36;  // attribute 3 shown bright red
  for (const PixelFormat format :
       {PixelFormat::Argb8888, PixelFormat::Xrgb8888, PixelFormat::Rgba32, PixelFormat::Rgb565, PixelFormat::Colour8}) {
    const PixelTable table(format);
    const auto bytes = static_cast<size_t>(table.bytesPerPixel());
    const size_t pitch = kScreenWidth * bytes + 12;  // rows padded, as a texture's may be
    std::vector<uint32_t> storage((pitch * kScreenHeight + 3) / 4 + 1, 0xDEADBEEF);
    auto* out = reinterpret_cast<uint8_t*>(storage.data());
    table.convert(frame, frame.palette, out, pitch);
    const std::array<uint32_t, 16> of = table.attributes(frame.palette);
    EXPECT_EQ(of[3], table.colour(36));
    for (int y = 0; y < kScreenHeight; y += 7) {
      for (int x = 0; x < kScreenWidth; x += 13) {
        uint32_t value = 0;
        std::memcpy(&value, out + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytes, bytes);
        ASSERT_EQ(value, of[frame.pixels[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)]])
            << static_cast<int>(format) << " at " << x << "," << y;
      }
      // The padding after each row is left alone.
      uint8_t pad[12];
      std::memcpy(pad, out + static_cast<size_t>(y) * pitch + kScreenWidth * bytes, sizeof pad);
      EXPECT_EQ(pad[0], 0xEF) << static_cast<int>(format);
    }
  }
}

TEST(PixelTable, TakesADisplaysOwnMasksAndColours) {
  // A 15-bit visual: 5 bits a channel, rounded.
  const PixelTable rgb555 = PixelTable::fromMasks(0x7C00, 0x03E0, 0x001F, 2);
  EXPECT_EQ(rgb555.colour(63), 0x7FFFU);
  EXPECT_EQ(rgb555.colour(56), (10U << 10) | (10U << 5) | 10U);  // 0x55 of 255 is 10 of 31
  // BGR byte order.
  EXPECT_EQ(PixelTable::fromMasks(0x0000FF, 0x00FF00, 0xFF0000, 4).colour(4), 0x0000AAU);
  // Colours of one's own (a colour map's pixel values).
  std::array<uint32_t, 64> own{};
  for (uint32_t c = 0; c < 64; ++c) own[c] = 1000 + c;
  const PixelTable table(own, 4);
  Palette palette = kDefaultPalette;
  palette[5] = 0x47;  // above 63: the low six bits count
  EXPECT_EQ(table.attributes(palette)[5], 1007U);
}

TEST(CalmPalette, KeepsTheFlashingAttributesStill) {
  // the show's palette changes, a frame taken after each | shown 0, 7, 8
  struct Case {
    const char* what;
    std::vector<std::array<int, 3>> frames;  // the palette's 0, 7, 8 set before each frame
    std::vector<std::array<int, 3>> shown;
  };
  const std::vector<Case> cases = {
      {"defaults", {{0, 7, 56}}, {{0, 7, 56}}},
      {"a background flicker", {{0, 7, 56}, {45, 7, 56}, {0, 7, 56}}, {{0, 7, 56}, {0, 7, 56}, {0, 7, 56}}},
      {"a flash of 7 and 8", {{0, 33, 62}, {0, 7, 56}}, {{0, 7, 56}, {0, 7, 56}}},
      {"8 left black", {{0, 7, 62}, {0, 7, 0}, {0, 7, 60}, {0, 7, 0}}, {{0, 7, 56}, {0, 7, 0}, {0, 7, 0}, {0, 7, 0}}},
  };
  for (const Case& c : cases) {
    Screen screen;
    const CalmPalette calm(true);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      screen.setPalette(0, c.frames[i][0]);
      screen.setPalette(7, c.frames[i][1]);
      screen.setPalette(8, c.frames[i][2]);
      screen.setPalette(3, 44);  // every other attribute as the show sets it
      Frame frame;
      screen.takeFrame(frame);
      for (const Palette& shown : {calm.shown(frame), calm.shown(screen)}) {
        EXPECT_EQ(shown[0], c.shown[i][0]) << c.what << ", frame " << i;
        EXPECT_EQ(shown[7], c.shown[i][1]) << c.what << ", frame " << i;
        EXPECT_EQ(shown[8], c.shown[i][2]) << c.what << ", frame " << i;
        EXPECT_EQ(shown[3], 44) << c.what;
      }
    }
  }
}

TEST(CalmPalette, KnowsWhereEightStandsWithoutSeeingEveryFrame) {
  // The show leaves 8 black, then flashes it again: a picture of the screen taken now, by a
  // front-end that took no frame in between (the recorder's PNG), shows 8 black as the frames did.
  Screen screen;
  screen.setPalette(8, 63);
  screen.setPalette(8, 0);
  screen.setPalette(8, 62);
  CalmPalette calm(false);
  EXPECT_EQ(calm.shown(screen), screen.palette());  // off: the palette as it stands
  calm.setOn(true);
  EXPECT_EQ(calm.shown(screen)[8], 0);
  Frame frame;
  screen.takeFrame(frame);
  EXPECT_EQ(frame.palette[8], 63);  // the latched flash
  EXPECT_EQ(calm.shown(frame)[8], 0);
  // A new show's screen starts with 8 at its default, and so does the screen opened again.
  EXPECT_EQ(calm.shown(Screen())[8], 56);
  screen.open();
  screen.setPalette(8, 62);
  EXPECT_EQ(calm.shown(screen)[8], 56);
}

// A wall clock 1 ms before a whole second that moves 2 ms on at every read, so that its
// second read lies in the next second.
const WallClock::time_point kBeforeASecond =
    std::chrono::floor<std::chrono::seconds>(WallClock::now()) + std::chrono::hours(1) - std::chrono::milliseconds(1);
int steppingReads = 0;
WallClock::time_point steppingClock() { return kBeforeASecond + std::chrono::milliseconds(2 * steppingReads++); }

TEST(LocalClock, ReadsTheClockOnceAcrossASecondBoundary) {
  // The whole seconds and the fraction must come from the same read: from two, the time is
  // nearly a second early (the whole second of the first, the fraction .001 of the second).
  const double expected = secondsSinceMidnight(kBeforeASecond);
  EXPECT_NEAR(expected - std::floor(expected), 0.999, 1e-6);
  steppingReads = 0;
  EXPECT_NEAR(localSecondsSinceMidnight(&steppingClock), expected, 1e-6);
  EXPECT_EQ(steppingReads, 1);
  // The port on the real clock reads the time of day the same way.
  steppingReads = 0;
  RealTimePort port(&steppingClock);
  EXPECT_NEAR(port.secondsSinceMidnight(), expected, 1e-6);
  EXPECT_EQ(steppingReads, 1);
}

TEST(LocalClock, CountsFromLocalMidnight) {
  const WallClock::time_point now = WallClock::now();
  const double t = localSecondsSinceMidnight();
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 86400.0);
  const double a = secondsSinceMidnight(now);
  // Within a day the time of day counts on as the clock does (unless midnight falls between).
  const double b = secondsSinceMidnight(now + std::chrono::milliseconds(1500));
  if (b > a) {
    EXPECT_NEAR(b - a, 1.5, 1e-6);
  }
}

TEST(Programs, VersionLineIsTheBuildsVersion) {
  EXPECT_EQ(versionLine(kRecorderProgram), std::string("vesmar-record ") + kVersion);
  EXPECT_NE(std::string(kVersion), "");
}

}  // namespace
}  // namespace vesmar
