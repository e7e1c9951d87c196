// SPDX-License-Identifier: GPL-2.0-or-later
// The call trace's lines: names, argument order, the forms of numbers and texts, and the
// decorator's pass-through and cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "services/real_text.h"
#include "services/trace.h"

namespace vesmar {
namespace {

// Answers every call with fixed values and notes which calls reached it.
class StubServices final : public Services {
 public:
  // The stub appends each name before it answers, so the list shows which calls got past the
  // decorator and in what order.
  std::vector<std::string> reached;
  int16_t colourAnswer = -1;
  std::string keyAnswer = "k";
  // The nearest float to 45296.12 is 45296.12109375. The trace writes the float as 45296.12, the
  // shortest text that reads back to it, while the same value widened to a double needs all its
  // digits.
  float timerAnswer = 45296.12F;
  float randomAnswer = 0.35156253F;

  void openScreen() override { reached.emplace_back("openScreen"); }
  void setViewport(int16_t, int16_t, int16_t, int16_t) override { reached.emplace_back("setViewport"); }
  void setWindow(float, float, float, float, YAxis) override { reached.emplace_back("setWindow"); }
  void plot(Point, int16_t) override { reached.emplace_back("plot"); }
  void drawLine(Point, Point, int16_t, Shape) override { reached.emplace_back("drawLine"); }
  void drawCircle(Point, float, int16_t) override { reached.emplace_back("drawCircle"); }
  void floodFill(Point, int16_t, int16_t) override { reached.emplace_back("floodFill"); }
  int16_t pointColour(Point) override {
    reached.emplace_back("pointColour");
    return colourAnswer;
  }
  void setPalette(int16_t, int16_t) override { reached.emplace_back("setPalette"); }
  void clearScreen() override { reached.emplace_back("clearScreen"); }
  void printLine(std::string_view) override { reached.emplace_back("printLine"); }
  void tone(int16_t, float) override { reached.emplace_back("tone"); }
  void setForegroundMusic() override { reached.emplace_back("setForegroundMusic"); }
  void sleepSeconds(int32_t) override { reached.emplace_back("sleepSeconds"); }
  std::string pollKey() override {
    reached.emplace_back("pollKey");
    return keyAnswer;
  }
  float timerSeconds() override {
    reached.emplace_back("timerSeconds");
    return timerAnswer;
  }
  float random() override {
    reached.emplace_back("random");
    return randomAnswer;
  }
  void seedRandom(double) override { reached.emplace_back("seedRandom"); }
  // The name is noted first, because nothing after the throw runs. The exception carries the kind
  // so that a test can check it came through the decorator unchanged.
  [[noreturn]] void endShow(EndKind kind) override {
    reached.emplace_back("endShow");
    throw ShowEnded{kind};
  }
  DataFile openDataFile(const char*, uint64_t) override {
    reached.emplace_back("openDataFile");
    DataFile file;
    file.opened = true;
    file.length = 11416;
    return file;
  }
  using Services::plot;
};

// A trace written into memory.
class Captured {
 public:
  // The stream is declared last, so the null and zero initialisers of the buffer and size run
  // before open_memstream is given their addresses. Declared first, it could have what it stored
  // there wiped by those initialisers.
  Captured() : stream_(open_memstream(&data_, &size_)) {}
  // The stream has to be closed before the buffer is freed, because closing still flushes into it.
  // The buffer belongs to the caller of open_memstream, and fclose does not release it.
  ~Captured() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(data_);
  }
  // A copy would close the same stream and free the same buffer a second time, and the stream
  // would still be writing to the addresses of the first object's members.
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::FILE* stream() { return stream_; }
  // The buffer pointer and size are up to date only after a flush, and a later write may move the
  // buffer, so the text is returned as a copy. It is built with its length, which keeps any zero
  // bytes. The stream must have opened.
  std::string text() {
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

// The expected text leaves out the newline, which the loop adds. The call must make exactly one
// service call, since the loop checks for a count of 1.
struct LineCase {
  const char* expected;
  std::function<void(Services&)> call;
};

TEST(TraceLines, EveryCallWithItsArgumentsInOrder) {
  // Colours are written as given, even -1 and 300, and the plot without a colour is written with
  // 15. Whole coordinates look the same whether they were passed as integers or as reals. A result
  // follows its arguments after an arrow.
  const LineCase cases[] = {
      {"openScreen", [](Services& s) { s.openScreen(); }},
      {"setViewport 639 149 0 -100", [](Services& s) { s.setViewport(639, 149, 0, -100); }},
      {"setWindow 0 0 200 50 up", [](Services& s) { s.setWindow(0, 0, 200, 50, YAxis::Up); }},
      {"setWindow 0 0 639 349 down", [](Services& s) { s.setWindow(0, 0, 639, 349, YAxis::Down); }},
      {"plot 100.25768 99.74232 3", [](Services& s) { s.plot(Point(100.25768F, 99.74232F), 3); }},
      {"plot 24 118 15", [](Services& s) { s.plot(Point(int16_t{24}, int16_t{118})); }},
      {"plot 1 2 -1", [](Services& s) { s.plot(Point(1, 2), -1); }},
      {"plot 1 2 300", [](Services& s) { s.plot(Point(1, 2), 300); }},
      {"drawLine 0 100 639 149 1 box", [](Services& s) { s.drawLine(Point(0, 100), Point(639, 149), 1, Shape::Box); }},
      {"drawLine 24 118 31 118 9 line",
       [](Services& s) { s.drawLine(Point(24, 118), Point(31, 118), 9, Shape::Line); }},
      {"drawLine 0 100 639 149 0 fill",
       [](Services& s) { s.drawLine(Point(0, 100), Point(639, 149), 0, Shape::Fill); }},
      {"drawCircle 12.5 -3 1 8", [](Services& s) { s.drawCircle(Point(12.5F, -3.0F), 1.0F, 8); }},
      {"floodFill 7 8 0 0", [](Services& s) { s.floodFill(Point(7, 8), 0, 0); }},
      {"pointColour 173 118 -> -1", [](Services& s) { s.pointColour(Point(173, 118)); }},
      {"setPalette 8 63", [](Services& s) { s.setPalette(8, 63); }},
      {"clearScreen", [](Services& s) { s.clearScreen(); }},
      {"printLine \"Data file missing or corrupted!\"",
       [](Services& s) { s.printLine("Data file missing or corrupted!"); }},
      {"tone 32000 0.1", [](Services& s) { s.tone(32000, 0.1F); }},
      {"tone 50 0.5", [](Services& s) { s.tone(50, 0.5F); }},
      {"setForegroundMusic", [](Services& s) { s.setForegroundMusic(); }},
      {"sleepSeconds 2", [](Services& s) { s.sleepSeconds(2); }},
      {"sleepSeconds -70000", [](Services& s) { s.sleepSeconds(-70000); }},
      {"pollKey -> \"k\"", [](Services& s) { s.pollKey(); }},
      {"timerSeconds -> 45296.12", [](Services& s) { s.timerSeconds(); }},
      {"random -> 0.35156253", [](Services& s) { s.random(); }},
      {"seedRandom 45296.12109375", [](Services& s) { s.seedRandom(static_cast<double>(45296.12F)); }},
      {"seedRandom 0.1", [](Services& s) { s.seedRandom(0.1); }},
  };
  for (const LineCase& c : cases) {
    // A new stub and a new buffer for each case keep the counts at 1 and the text at one line.
    StubServices stub;
    Captured out;
    {
      // The inner block destroys the decorator before the text is read. No flush is called here,
      // so the test also expects the line to be in the stream by the end of the decorator's life.
      TracingServices traced(stub, out.stream());
      c.call(traced);
      EXPECT_EQ(traced.calls(), 1U) << c.expected;
    }
    // Comparing the whole text also catches a missing newline or an extra line.
    EXPECT_EQ(out.text(), std::string(c.expected) + "\n");
    EXPECT_EQ(stub.reached.size(), 1U) << c.expected;
  }
}

TEST(TraceLines, RealsInTheShortestFormThatReadsBack) {
  struct Case {
    float value;
    const char* text;
  };
  // The edges of float: the sign of minus zero is kept, 16777216 is 2 to the 24th, 3.4028235e38 is
  // the largest finite value and 0.99999994 the last one below 1. The smallest denormal is about
  // 1.4e-45, but one digit is enough to read it back, so 1e-45 is expected.
  const Case cases[] = {
      {0.1F, "0.1"},
      {100.25768F, "100.25768"},
      {1e-05F, "1e-05"},
      {200.0F, "200"},
      {-0.5F, "-0.5"},
      {-0.0F, "-0"},
      {16777216.0F, "16777216"},
      {3.4028235e38F, "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.99999994F, "0.99999994"},
      {0.35156253F, "0.35156253"},
      {static_cast<float>(100.0 + 0.25768), "100.25768"},
      {static_cast<float>(45296.12109375), "45296.12"},
  };
  for (const Case& c : cases) {
    StubServices stub;
    Captured out;
    {
      TracingServices traced(stub, out.stream());
      // The value goes in as both the x coordinate and the radius, so one line tests both places:
      // 0.1 gives "drawCircle 0.1 0 0.1 0".
      traced.drawCircle(Point(c.value, 0.0F), c.value, 0);
    }
    EXPECT_EQ(out.text(), std::string("drawCircle ") + c.text + " 0 " + c.text + " 0\n");
  }
}

// The page's toolchain has no to_chars for reals: its way gives the same texts.
TEST(TraceLines, RealsWithoutToCharsAreTheSameTexts) {
  // Both writers return the end of their text and the strings are built from that range, so no
  // terminating zero is needed. The result is an assertion result rather than a bool, so that a
  // failure shows both texts.
  const auto same = [](auto value) {
    char a[64];
    char b[64];
    const std::string want(a, writeShortest(a, a + sizeof a, value));
    const std::string got(b, writeShortestByPrintf(b, b + sizeof b, value));
    return want == got ? testing::AssertionSuccess() : testing::AssertionFailure() << want << " != " << got;
  };
  // The seed is fixed and the standard defines this generator's sequence, so a failure comes back
  // on the next run with the same value.
  std::mt19937_64 bits(7);
  for (int i = 0; i < 300000; ++i) {
    // Any pattern of bits, and the kinds of values a show passes.
    const auto word = static_cast<uint32_t>(bits());
    float f = 0.0F;
    // Copying the bits instead of converting the number also brings in denormals, infinities and
    // NaNs. About one float pattern in 256 has all its exponent bits set.
    std::memcpy(&f, &word, sizeof f);
    // ASSERT ends the test at the first mismatch, where EXPECT could report up to 1.2 million of
    // them.
    ASSERT_TRUE(same(f));
    // Hundredths from 0 to 639.99.
    ASSERT_TRUE(same(static_cast<float>(word % 64000) / 100.0F));
    const uint64_t wide = bits();
    double d = 0.0;
    std::memcpy(&d, &wide, sizeof d);
    ASSERT_TRUE(same(d));
    // Hundredths of a second through a whole day, up to 86399.99, as a float widened to a double.
    // A remainder of 4529612 gives 45296.12109375, the seed in the line cases above.
    ASSERT_TRUE(same(static_cast<double>(static_cast<float>(word % 8640000) / 100.0F)));
  }
  // Values where the choice of digits or of exponent form is delicate. 1e22 is the last power of
  // ten a double holds exactly, 9007199254740993 is 2 to the 53rd plus 1 and rounds to the even
  // neighbour below, and 5e-324 is the smallest denormal, which becomes 0 as a float.
  for (const double d : {0.0, -0.0, 1e22, 1e21, 123456789012345680.0, 5e-324, 1e-7, 0.001, 1e16, 9007199254740993.0}) {
    EXPECT_TRUE(same(d));
    EXPECT_TRUE(same(static_cast<float>(d)));
  }
}

TEST(TraceLines, TextsQuotedAndEscaped) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* written;
  };
  // Bytes from space to tilde stand as they are, except that a quote and a backslash get a
  // backslash in front. The others become \x and two lower-case hex digits, including bytes from
  // 0x80 up, which are negative where char is signed. The s suffix keeps the text going past its
  // zero byte.
  const Case cases[] = {
      {"", R"("")"},
      {"k", R"("k")"},
      {" ~", R"(" ~")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"\r", R"("\x0d")"},
      {"a\tb\n", R"("a\x09b\x0a")"},
      {"\x1b[A", R"("\x1b[A")"},
      {"\x7f", R"("\x7f")"},
      {"\x80\xff", R"("\x80\xff")"},
      {"nul\0here"s, R"("nul\x00here")"},
  };
  for (const Case& c : cases) {
    StubServices stub;
    // The same text is used as the key answer and as the printed line, so quoting is checked for
    // an argument and for a result.
    stub.keyAnswer = c.text;
    Captured out;
    {
      TracingServices traced(stub, out.stream());
      traced.printLine(c.text);
      EXPECT_EQ(traced.pollKey(), c.text);
    }
    EXPECT_EQ(out.text(), std::string("printLine ") + c.written + "\npollKey -> " + c.written + "\n");
  }
}

TEST(TraceLines, ResultsPassBackUnchanged) {
  StubServices stub;
  stub.colourAnswer = 14;
  stub.timerAnswer = 86399.99F;
  stub.randomAnswer = 0.0F;
  // There is no stream here, so results must come back even when nothing is written.
  TracingServices traced(stub, nullptr);
  EXPECT_EQ(traced.pointColour(Point(1, 1)), 14);
  EXPECT_EQ(traced.timerSeconds(), 86399.99F);
  EXPECT_EQ(traced.random(), 0.0F);
  EXPECT_EQ(traced.pollKey(), "k");
}

TEST(TraceLines, TheDataFileIsPassedThroughUnwritten) {
  StubServices stub;
  Captured out;
  {
    TracingServices traced(stub, out.stream());
    const DataFile file = traced.openDataFile("vesmar.bin", 11416);
    EXPECT_EQ(file.length, 11416U);
    // Opening the data file reaches the stub but does not count as a call, so it uses up none of a
    // call limit.
    EXPECT_EQ(traced.calls(), 0U);
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(stub.reached, std::vector<std::string>{"openDataFile"});
}

TEST(TraceLines, EndShowIsWrittenBeforeTheShowUnwinds) {
  StubServices stub;
  Captured out;
  {
    TracingServices traced(stub, out.stream());
    try {
      // The stub throws from inside this call, so anything the decorator did after forwarding it
      // would be skipped. The line must already have been taken down by then.
      traced.endShow(EndKind::DataFileFailed);
    } catch (const ShowEnded& end) {
      EXPECT_EQ(end.kind, EndKind::DataFileFailed);
    }
  }
  // The kind of ending is not part of the line.
  EXPECT_EQ(out.text(), "endShow\n");
}

TEST(TraceCut, StopsAtTheCallAfterTheLimitWithoutWritingOrMakingIt) {
  StubServices stub;
  Captured out;
  {
    TracingServices traced(stub, out.stream());
    traced.setCallLimit(2);
    traced.setPalette(0, 9);
    traced.setPalette(0, 0);
    // The limit of 2 is used up, so this third call throws before it is counted, written or
    // forwarded.
    EXPECT_THROW(traced.random(), ShowStopped);
    // The stop is lasting: a further call of another sort throws too, and the count stays at 2.
    EXPECT_THROW(traced.openScreen(), ShowStopped);
    EXPECT_EQ(traced.calls(), 2U);
  }
  EXPECT_EQ(out.text(), "setPalette 0 9\nsetPalette 0 0\n");
  EXPECT_EQ(stub.reached.size(), 2U);
}

TEST(TraceCut, AStopRequestedDuringACallStopsTheNextOne) {
  StubServices stub;
  Captured out;
  {
    TracingServices traced(stub, out.stream());
    traced.pollKey();
    // The request itself does not throw. The poll before it stays counted and written, and the
    // next call is the one that stops.
    traced.requestStop();
    EXPECT_THROW(traced.pollKey(), ShowStopped);
    EXPECT_EQ(traced.calls(), 1U);
  }
  EXPECT_EQ(out.text(), "pollKey -> \"k\"\n");
}

TEST(TraceBuffer, LinesAndLongTextsAcrossManyBufferFills) {
  StubServices stub;
  Captured out;
  std::string expected;
  // A text far longer than the buffer, with escapes at its edges.
  std::string longText(200000, 'a');
  // A newline is written as four characters, so each 4093 characters of text become 4096 in the
  // trace, and the escapes start exactly 4096 characters apart. The 49 newlines lengthen the text
  // from 200000 to 200147 characters.
  for (size_t i = 0; i < longText.size(); i += 4093) longText[i] = '\n';
  std::string longWritten;
  for (const char c : longText) longWritten += c == '\n' ? std::string("\\x0a") : std::string(1, c);
  {
    TracingServices traced(stub, out.stream());
    for (int i = 0; i < 30000; ++i) {
      // The numbers stay below 30000, so they are exact in 16 bits and in a float. Negating the
      // integer 0 gives plain 0, so the first line has no minus sign.
      traced.plot(Point(i, -i), static_cast<int16_t>(i % 16));
      expected += "plot " + std::to_string(i) + " " + std::to_string(-i) + " " + std::to_string(i % 16) + "\n";
      // The long text comes in the middle of the run, so the order is checked against the short
      // lines before and after it.
      if (i == 12345) {
        traced.printLine(longText);
        expected += "printLine \"" + longWritten + "\"\n";
      }
    }
    EXPECT_TRUE(traced.flush());
  }
  EXPECT_EQ(out.text(), expected);
}

TEST(TraceBuffer, WithoutAStreamCallsAreCountedAndMadeOnly) {
  StubServices stub;
  TracingServices traced(stub, nullptr);
  traced.openScreen();
  traced.tone(32000, 0.1F);
  EXPECT_EQ(traced.calls(), 2U);
  EXPECT_EQ(stub.reached, (std::vector<std::string>{"openScreen", "tone"}));
  // Nothing is pending either, so without a stream no text piles up in the writer.
  EXPECT_EQ(traced.writer().pending(), "");
}

}  // namespace
}  // namespace vesmar
