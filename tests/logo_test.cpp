// SPDX-License-Identifier: GPL-2.0-or-later
// The logo: the data file's check, its spans on the screen, and what follows them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "logo/logo.h"
#include "logo/logo_file.h"
#include "services/machine.h"
#include "tests/fake_services.h"
#include "tools/logo/headless_port.h"

namespace vesmar {
namespace {

namespace fs = std::filesystem;
using fakes::FakeServices;

// A record that draws nothing: a row far above the screen.
constexpr LogoSpan kNowhere{3, 0, 639, -1000};

// A whole logo file: these spans first, then records that draw nothing.
std::vector<uint8_t> logoFile(std::vector<LogoSpan> spans) {
  // Lists shorter than kLogoSpanCount are filled up with kNowhere and longer ones would be cut, so
  // the encoded file always has the one accepted length: 11416 bytes at 8 bytes a record.
  spans.resize(kLogoSpanCount, kNowhere);
  return encodeLogoSpans(spans);
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // Opening this way also empties a file that is already there, and binary mode keeps the bytes
  // unchanged.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test runs in a working directory of its own.
class LogoFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/vesmar-logo-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    // Saved before the change of directory, since TearDown needs the old one to go back to.
    home_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The directory is left before it is removed. The owner's rights are restored first so that a
    // test which took them away can still be cleaned up.
    fs::current_path(home_);
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  fs::path dir_, home_;
};

using Pixels = std::vector<uint8_t>;

// What a run of DrawLogo on the real services left behind.
struct LogoRun {
  // Stays false when DrawLogo returns normally; kind then only holds its default.
  bool ended = false;
  EndKind kind = EndKind::Normal;
  Pixels atPause;  // the screen as the first pause began: the spans, before any glitter
  Pixels atEnd;
  std::string printed;
  std::string fileError;
  std::vector<ToneEvent> tones;
  std::vector<double> waits;
  double clock = 0.0;
  std::string keyLeft;
};

// One byte a pixel, row after row: pixel (x, y) is at y * kScreenWidth + x, which the checks below
// count on.
Pixels copyOf(const Screen& s) { return Pixels(s.pixels(), s.pixels() + kScreenWidth * kScreenHeight); }

// The banner frame as the title draws it before the logo.
void drawFrame(Services& s) { s.drawLine(Point(0, 100), Point(639, 149), 1, Shape::Box); }

// Runs DrawLogo on a real Machine over the headless port and collects what it left, whether it
// returned or threw ShowEnded. The logo file must already be in the working directory. The
// keyDowns are times in seconds on the port's clock.
LogoRun runDrawLogo(int16_t top, std::vector<double> keyDowns = {}) {
  HeadlessPort port;
  port.keyDowns = std::move(keyDowns);
  Machine m(port);
  // Only the working directory: no copy anywhere else on this machine takes part.
  DataFileSearchInputs search;
  search.xdgDataDirs = fs::current_path().string();
  m.setDataFileSearch(search);
  m.openScreen();
  // A fixed seed makes the glitter the same in every run.
  m.seedRandom(12345.0);
  drawFrame(m);
  LogoRun run;
  port.beforeEachWait = [&] {
    // The hook runs before each wait, but only the first copy is kept; the glitter's pause would
    // otherwise replace it with a screen already glittered over.
    if (run.atPause.empty()) run.atPause = copyOf(m.screen());
  };
  try {
    DrawLogo(m, top);
  } catch (const ShowEnded& e) {
    run.ended = true;
    run.kind = e.kind;
  }
  // Taken after the catch, so a failed check's cleared screen and message are captured as well.
  run.atEnd = copyOf(m.screen());
  run.printed = m.lastPrinted();
  run.fileError = m.dataFileError();
  run.tones = port.tones;
  run.waits = port.waits;
  run.clock = port.clock;
  // Polling takes the key out of the buffer; the result is empty when no key was left.
  run.keyLeft = m.pollKey();
  return run;
}

// Rows 100 to 149 are those of drawFrame's box, so a frame that had not been cleared would show
// here.
bool bannerIsBlack(const Pixels& p) {
  for (int y = 100; y <= 149; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (p[static_cast<size_t>(y) * kScreenWidth + x] != 0) return false;
  return true;
}

// Looks for a single pixel of attribute 15 in the top 14 rows; the wording is checked through
// lastPrinted instead.
bool topLineHasText(const Pixels& p) {
  for (int i = 0; i < 14 * kScreenWidth; ++i)
    if (p[static_cast<size_t>(i)] == 15) return true;
  return false;
}

TEST_F(LogoFile, OnlyAFileOfExactly11416BytesIsDrawn) {
  // Colour 5, columns 10 to 20, y 10: with a top of 100 it lands on row 110.
  const std::vector<uint8_t> good = logoFile({{5, 10, 20, 10}});
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool drawn;
  };
  const Case cases[] = {
      {"exactly 11416 bytes", [&] { writeFile(kLogoFileName, good); }, true},
      {"read-only",
       [&] {
         writeFile(kLogoFileName, good);
         fs::permissions(kLogoFileName, fs::perms::owner_read);
       },
       true},
      {"one byte short", [&] { writeFile(kLogoFileName, Pixels(good.begin(), good.end() - 1)); }, false},
      {"one byte long",
       [&] {
         auto b = good;
         b.push_back(0);
         writeFile(kLogoFileName, b);
       },
       false},
      {"empty", [&] { writeFile(kLogoFileName, {}); }, false},
      {"twice as long",
       [&] {
         auto b = good;
         b.insert(b.end(), good.begin(), good.end());
         writeFile(kLogoFileName, b);
       },
       false},
      {"missing", [] {}, false},
      {"a directory", [] { fs::create_directory(kLogoFileName); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a file or a directory and accepts neither being there, so each case starts in an
    // empty directory, as the is_empty check below requires.
    fs::remove_all(kLogoFileName);
    c.prepare();
    const bool existed = fs::exists(kLogoFileName);
    // The size is asked for only of a regular file; a directory or a missing file counts as 0.
    const auto sizeBefore = existed && fs::is_regular_file(kLogoFileName) ? fs::file_size(kLogoFileName) : 0;
    const LogoRun run = runDrawLogo(100);
    if (c.drawn) {
      EXPECT_FALSE(run.ended);
      ASSERT_FALSE(run.atPause.empty());
      // Columns 9 and 21 are included to catch a span one pixel too long at either end.
      for (int x = 9; x <= 21; ++x) EXPECT_EQ(run.atPause[110 * kScreenWidth + x], (x >= 10 && x <= 20) ? 5 : 0) << x;
      // Two pauses of 36 ticks (the logo's, the glitter's) with the 50 Hz tone between them.
      ASSERT_EQ(run.waits.size(), 2U);
      EXPECT_NEAR(run.waits[0], 36.0 / 18.2, 1e-9);
      EXPECT_NEAR(run.waits[1], 36.0 / 18.2, 1e-9);
      ASSERT_EQ(run.tones.size(), 1U);
      EXPECT_EQ(run.tones[0].frequency, 50);
      EXPECT_NEAR(run.tones[0].start, 36.0 / 18.2, 1e-9);
      EXPECT_NEAR(run.tones[0].duration, 0.1 / 18.2, 1e-9);
    } else {
      EXPECT_TRUE(run.ended);
      EXPECT_EQ(run.kind, EndKind::DataFileFailed);
      EXPECT_EQ(run.printed, kLogoFailureText);
      EXPECT_TRUE(bannerIsBlack(run.atEnd)) << "the screen is cleared, frame and all";
      EXPECT_TRUE(topLineHasText(run.atEnd));
      EXPECT_TRUE(run.tones.empty());
      EXPECT_TRUE(run.waits.empty());
      // Never written: a file stays as it was, a missing one stays missing.
      if (!existed) {
        EXPECT_FALSE(fs::exists(kLogoFileName));
        // Nothing may have been created under another name either.
        EXPECT_TRUE(fs::is_empty(dir_));
      } else if (fs::is_regular_file(kLogoFileName)) {
        EXPECT_EQ(fs::file_size(kLogoFileName), sizeBefore);
      }
      if (fs::is_directory(kLogoFileName)) {
        EXPECT_FALSE(run.fileError.empty());
      }
    }
  }
}

// A span as the screen should show it: row, columns from..to, attribute.
struct Paint {
  int row, from, to, attr;
};

TEST_F(LogoFile, SpansLandOnTheirRowsInFileOrder) {
  struct Case {
    const char* what;
    int16_t top;
    std::vector<LogoSpan> spans;
    std::vector<Paint> shown;  // applied in order over the frame
  };
  // Row is top + y, kept in 16 bits: -32768 + -32700 = -65468, and adding 65536 gives 68. In the
  // same case -32768 + 32767 = -1 is above the screen, so no Paint is listed for it. Colours use
  // the low byte, then a ceiling of 15: 256 gives 0, -1 gives 255 and so 15, 0x10A gives 10.
  const Case cases[] = {
      {"ends either way round", 100, {{5, 300, 290, 10}, {5, 400, 410, 10}}, {{110, 290, 300, 5}, {110, 400, 410, 5}}},
      {"equal ends: one pixel", 100, {{3, 50, 50, 0}, {3, 639, 639, 49}}, {{100, 50, 50, 3}, {149, 639, 639, 3}}},
      {"later record wins",
       100,
       {{2, 10, 20, 5}, {4, 15, 25, 5}, {6, 18, 18, 5}},
       {{105, 10, 20, 2}, {105, 15, 25, 4}, {105, 18, 18, 6}}},
      {"clipped at the screen's edges",
       100,
       {{6, -100, 5, 3},
        {6, 630, 900, 4},
        {6, -32768, 32767, 20},
        {6, 0, 639, 300},
        {6, 700, 800, 10},
        {6, 0, 10, -101}},
       {{103, 0, 5, 6}, {104, 630, 639, 6}, {120, 0, 639, 6}}},
      {"row sum wraps in 16 bits",
       -32768,
       {{7, 100, 110, -32700}, {7, 0, 10, -32768}, {7, 0, 10, 32767}},
       {{68, 100, 110, 7}, {0, 0, 10, 7}}},
      {"another top", 200, {{12, 0, 639, 0}}, {{200, 0, 639, 12}}},
      {"colour's low byte, above 15 as 15",
       100,
       {{9, 0, 639, 20}, {256, 100, 200, 20}, {-1, 300, 310, 20}, {17, 400, 410, 20}, {0x10A, 500, 510, 20}},
       {{120, 0, 639, 9}, {120, 100, 200, 0}, {120, 300, 310, 15}, {120, 400, 410, 15}, {120, 500, 510, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(kLogoFileName, logoFile(c.spans));
    const LogoRun run = runDrawLogo(c.top);
    ASSERT_FALSE(run.ended);
    // The expected screen is built without the drawing code: black, then the box outline in
    // attribute 1, then the case's spans over it.
    Pixels expected(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
    const auto paint = [&](int row, int from, int to, int attr) {
      for (int x = from; x <= to; ++x)
        expected[static_cast<size_t>(row) * kScreenWidth + x] = static_cast<uint8_t>(attr);
    };
    paint(100, 0, 639, 1);
    paint(149, 0, 639, 1);
    for (int row = 100; row <= 149; ++row) {
      paint(row, 0, 0, 1);
      paint(row, 639, 639, 1);
    }
    for (const Paint& p : c.shown) paint(p.row, p.from, p.to, p.attr);
    // atPause is empty if no wait ever began, so the sizes must match before the loop indexes
    // both.
    ASSERT_EQ(run.atPause.size(), expected.size());
    int wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      // Only mismatches raise the counter, and reports stop after five so that a misplaced span
      // does not flood the output.
      if (run.atPause[i] != expected[i] && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << i % kScreenWidth << ", " << i / kScreenWidth << ") is " << int{run.atPause[i]}
                      << ", expected " << int{expected[i]};
    }
  }
}

TEST_F(LogoFile, KeyDuringThePauseCutsItShortAndStaysForLater) {
  writeFile(kLogoFileName, logoFile({}));
  // The key goes down at 0.5 s, well inside the first pause of 36 / 18.2 = 1.98 s.
  const LogoRun run = runDrawLogo(100, {0.5});
  EXPECT_FALSE(run.ended);
  ASSERT_EQ(run.tones.size(), 1U);
  EXPECT_DOUBLE_EQ(run.tones[0].start, 0.5);
  ASSERT_EQ(run.waits.size(), 2U);
  EXPECT_NEAR(run.clock, 0.5 + 36.0 / 18.2, 1e-9) << "the glitter's pause runs its full length";
  // The key cut the first pause short but was not taken, and while waiting in the buffer it did
  // not end the second.
  EXPECT_EQ(run.keyLeft, "k");
}

// The same through the scripted services: the calls themselves, in order.
TEST(DrawLogoCalls, SpansInFileOrderThenPauseToneAndGlitter) {
  FakeServices s;
  s.randomFallback = 0.0F;  // every glitter sample at (15, 115), black
  // Rows come out as 100 + 10 = 110, 100 - 3 = 97 and 100 + 49 = 149; the filler records give 100
  // - 1000 = -900. Ends and colour reach drawLine as stored, so -5, 700 and 256 are neither
  // clipped nor reduced here.
  s.dataFile.bytes = logoFile({{5, 300, 290, 10}, {14, 7, 7, -3}, {256, -5, 700, 49}});
  int16_t top = 100;
  DrawLogo(s, top);
  EXPECT_EQ(top, 100);
  EXPECT_EQ(s.dataFilesOpened, std::vector<std::string>{kLogoFileName});
  const auto lines = s.lines();
  ASSERT_GT(lines.size(), static_cast<size_t>(kLogoSpanCount + 2));
  EXPECT_EQ(lines[0], "drawLine 300 110 290 110 5 line");
  EXPECT_EQ(lines[1], "drawLine 7 97 7 97 14 line");
  EXPECT_EQ(lines[2], "drawLine -5 149 700 149 256 line");
  EXPECT_EQ(lines[3], "drawLine 0 -900 639 -900 3 line");
  // One call for each record, the filler ones included, even though they lie off the screen.
  EXPECT_EQ(s.count("drawLine"), static_cast<size_t>(kLogoSpanCount));
  EXPECT_EQ(s.calls[kLogoSpanCount - 1].name, "drawLine");
  EXPECT_EQ(lines[kLogoSpanCount], "sleepSeconds 2");
  EXPECT_EQ(lines[kLogoSpanCount + 1], "tone 50 0.1");
  EXPECT_EQ(lines[kLogoSpanCount + 2], "random -> 0");
  // One pixel is read for each glitter sample.
  EXPECT_EQ(s.count("pointColour"), 5000U);
  EXPECT_EQ(lines.back(), "sleepSeconds 2");
}

TEST(DrawLogoCalls, FailedCheckClearsPrintsAndEnds) {
  struct Case {
    const char* what;
    DataFile file;
  };
  // The fields are opened, error text, size and contents. The long case gives a size of 11417 with
  // no bytes, so the size alone has to fail it.
  const Case cases[] = {
      {"empty", {true, {}, 0, {}}},
      {"short", {true, {}, 11415, Pixels(11415, 0)}},
      {"long, contents not read", {true, {}, 11417, {}}},
      {"could not be opened", {false, "Is a directory", 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServices s;
    s.dataFile = c.file;
    int16_t top = 100;
    try {
      DrawLogo(s, top);
      // Reached only if DrawLogo returns, which it must not do after a failed check.
      ADD_FAILURE() << "returned";
    } catch (const ShowEnded& e) {
      EXPECT_EQ(e.kind, EndKind::DataFileFailed);
    }
    // The whole list is compared, so a span, pause or tone before the end would fail too.
    EXPECT_EQ(s.lines(),
              (std::vector<std::string>{"clearScreen", "printLine \"Data file missing or corrupted!\"", "endShow"}));
  }
}

TEST(LogoRecords, ParseReadsLittleEndianTwosComplementAndDropsAPartRecord) {
  // Two bytes a field, low byte first: 0F 00 is 15, 00 80 is -32768, FF 7F is 32767 and FE FF is
  // -2. The last three bytes are too few for a record of eight.
  const std::vector<uint8_t> bytes = {0x0F, 0x00, 0x00, 0x80, 0xFF, 0x7F, 0xFE, 0xFF, 0x01, 0x02, 0x03};
  const auto spans = parseLogoSpans(bytes);
  ASSERT_EQ(spans.size(), 1U);
  EXPECT_EQ(spans[0], (LogoSpan{15, -32768, 32767, -2}));
  EXPECT_EQ(encodeLogoSpans(spans), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
}

}  // namespace
}  // namespace vesmar
