// SPDX-License-Identifier: GPL-2.0-or-later
// The recorder's command line, read without running anything: what each option sets, the
// --name=value form, and the mistakes it refuses with the words it says.
#include "frontends/record/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vesmar::record {
namespace {

// Two tables drive parseOptions with lists of argument strings, which leave out the program name.
// In the first, a successful parse yields an Options value that is handed to the case's own
// lambda. In the second, the parse must yield no value and must put an exact sentence in the error
// string passed by reference. Each case starts with a new error string, so no result carries over
// and cases can be added in any order.
TEST(RecorderOptions, EachOptionSetsItsField) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const Options&)> check;
  };
  const Case cases[] = {
      {{},
       [](const Options& o) {
         // An unset start differs from midnight: here the field holds nothing, while the case for
         // --time=0 below expects it to hold 0.0.
         EXPECT_FALSE(o.startSeconds);
         // The end time has no empty state; without --until it is infinity.
         EXPECT_TRUE(std::isinf(o.until));
         EXPECT_EQ(o.fps, 10);
         EXPECT_EQ(o.rate, 44100);
         EXPECT_TRUE(o.trace.empty() && o.png.empty() && o.wav.empty() && o.gif.empty() && o.video.empty());
       }},
      {{"--time", "45296.12"}, [](const Options& o) { EXPECT_EQ(o.startSeconds, 45296.12); }},
      {{"--time=0"}, [](const Options& o) { EXPECT_EQ(o.startSeconds, 0.0); }},
      {{"--key-at-poll", "3", "--key-at-poll=7"},
       [](const Options& o) {
         // A repeated option adds to its list instead of replacing the earlier value, and both
         // spellings feed the same list.
         EXPECT_EQ(o.keys.atPoll, (std::vector<uint64_t>{3, 7}));
       }},
      {{"--key-at", "1.5", "--key-at", "0"},
       [](const Options& o) {
         // The times stay in the order given, unsorted, and 0 is accepted here although poll
         // numbers start from 1.
         EXPECT_EQ(o.keys.atSeconds, (std::vector<double>{1.5, 0.0}));
       }},
      {{"--max-calls", "0"}, [](const Options& o) { EXPECT_EQ(o.maxCalls, 0U); }},
      {{"--until", "25.5"}, [](const Options& o) { EXPECT_EQ(o.until, 25.5); }},
      {{"--trace", "-", "--png", "p.png", "--wav", "w.wav", "--gif", "g.gif"},
       [](const Options& o) {
         EXPECT_EQ(o.trace, "-");
         EXPECT_EQ(o.png, "p.png");
         EXPECT_EQ(o.wav, "w.wav");
         EXPECT_EQ(o.gif, "g.gif");
       }},
      {{"--png", "-"}, [](const Options& o) { EXPECT_EQ(o.png, "-"); }},
      {{"--fps", "100", "--rate", "8000"},
       [](const Options& o) {
         // 100 is the highest frame rate taken and 8000 the lowest sample rate; 101 and 7999 are
         // refused in the other test.
         EXPECT_EQ(o.fps, 100);
         EXPECT_EQ(o.rate, 8000);
       }},
      {{"--video", "v.webm", "--scale", "4", "--quality", "63", "--preset", "good", "--workers", "256"},
       [](const Options& o) {
         EXPECT_EQ(o.video, "v.webm");
         // No option names the format: it follows from the .webm ending of the file name.
         EXPECT_EQ(o.videoFormat, VideoFormat::WebM);
         EXPECT_EQ(o.videoSettings.scale, 4);
         EXPECT_EQ(o.videoSettings.quality, 63);
         EXPECT_EQ(o.videoSettings.preset, "good");
         EXPECT_EQ(o.videoSettings.workers, 256);
       }},
      {{"--calm", "--gif", "g.gif"}, [](const Options& o) { EXPECT_TRUE(o.calm); }},
      {{"--calm", "--video", "v.mp4"}, [](const Options& o) { EXPECT_TRUE(o.calm && o.videoSettings.calm); }},
      {{"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
      {{"--version"}, [](const Options& o) { EXPECT_TRUE(o.version); }},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string error;
    const std::optional<Options> options = parseOptions(c.args, error);
    // ASSERT leaves the whole test at the first list that does not parse, since the check below
    // dereferences the result.
    ASSERT_TRUE(options) << error;
    c.check(*options);
  }
}

TEST(RecorderOptions, MistakesAreSaidInWords) {
  // The wording is compared in full, so a changed message or limit must be changed here too.
  // Several values sit just past a limit, such as 86400 for --time. 1e400 is too large for a
  // double, and --until refuses it although its own default is infinity. An empty value, as in
  // --png=, gets a different message from a missing one.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown argument '--bogus'"},
      {{"extra"}, "unknown argument 'extra'"},
      {{"--bogus=1"}, "unknown argument '--bogus=1'"},
      {{"--until"}, "--until needs a value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--time", "86400"}, "--time wants seconds since midnight, at least 0 and less than 86400, not '86400'"},
      {{"--time", "-1"}, "--time wants seconds since midnight, at least 0 and less than 86400, not '-1'"},
      {{"--time", "abc"}, "--time wants seconds since midnight, at least 0 and less than 86400, not 'abc'"},
      {{"--until", "1e400"}, "--until wants virtual seconds, not '1e400'"},
      {{"--key-at-poll", "0"}, "--key-at-poll wants a poll number from 1, not '0'"},
      {{"--max-calls", "-1"}, "--max-calls wants a number of calls, not '-1'"},
      {{"--fps", "101"}, "--fps wants frames per second, 1 to 100, not '101'"},
      {{"--rate", "7999"}, "--rate wants samples per second, 8000 to 192000, not '7999'"},
      {{"--scale", "3"}, "--scale wants 1, 2 or 4, not '3'"},
      {{"--workers", "0"}, "--workers wants a number of workers, 1 to 256, not '0'"},
      {{"--png="}, "--png wants a file name, not ''"},
      {{"--video", "x.mov"}, "--video wants a file ending in .mp4, .webm, .mkv or .avi, not 'x.mov'"},
      {{"--video", "-"},
       "--video cannot go to standard output (a video file is written out of order): give a file "
       "name"},
      {{"--png", "-", "--trace", "-"}, "only one of --trace, --png, --wav and --gif can be '-' (standard output)"},
  };
  for (const auto& [args, expected] : cases) {
    // Naming a case by its first argument needs every list to hold at least one.
    SCOPED_TRACE(args.front());
    std::string error;
    // EXPECT rather than ASSERT lets the remaining cases run after a failure.
    EXPECT_FALSE(parseOptions(args, error));
    EXPECT_EQ(error, expected);
  }
}

}  // namespace
}  // namespace vesmar::record
