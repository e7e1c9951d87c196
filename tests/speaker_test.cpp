// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vesmar {
namespace {

constexpr double kTick = 1.0 / 18.2;

// Renders `seconds` of the timeline after scheduling the tones, in uneven blocks.
std::vector<float> play(int rate, const std::vector<ToneEvent>& tones, double seconds, size_t block = 333) {
  Speaker speaker(rate);
  for (const ToneEvent& t : tones) speaker.schedule(t);
  std::vector<float> out(static_cast<size_t>(seconds * rate), 0.0F);
  for (size_t at = 0; at < out.size(); at += block) {
    speaker.render(static_cast<int64_t>(at), out.data() + at, std::min(block, out.size() - at));
  }
  return out;
}

// Amplitude of the component at `hz` over samples [from, to), through a Blackman-Harris window
// (side lobes below -92 dB, so strong neighbours do not leak into the bins looked at).
double amplitudeAt(const std::vector<float>& x, int rate, double hz, size_t from, size_t to) {
  const size_t n = to - from;
  std::complex<double> sum = 0.0;
  double weight = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double u = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
    const double w = 0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
    const double phase = -2.0 * std::numbers::pi * hz * static_cast<double>(from + i) / rate;
    sum += w * static_cast<double>(x[from + i]) * std::polar(1.0, phase);
    weight += w;
  }
  return 2.0 * std::abs(sum) / weight;
}

double dB(double ratio) { return 20.0 * std::log10(ratio); }

TEST(Speaker, PitchesBeyondHearingLeaveTheLineAtRest) {
  struct Case {
    int hz;
    bool silent;
  };
  for (const Case c :
       {Case{19000, false}, Case{20000, true}, Case{32000, true}, Case{32020, true}, Case{32767, true}}) {
    const std::vector<float> out = play(48000, {{c.hz, 0.01, 1.0 * kTick}, {c.hz, 0.01 + kTick, 0.1 * kTick}}, 0.3);
    const float peak =
        *std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    if (c.silent) {
      EXPECT_EQ(peak, 0.0F) << c.hz << " Hz";
    } else {
      EXPECT_GT(std::fabs(peak), 0.01F) << c.hz << " Hz";
    }
  }
}

TEST(Speaker, SquareWaveHasItsFundamentalAndOddHarmonicsOnly) {
  const int rate = 44100;
  const std::vector<float> out = play(rate, {{440, 0.0, 1.0}}, 1.0);
  const size_t from = rate / 5, to = rate * 9 / 10;  // past the cone's settling, before the end
  const double fundamental = amplitudeAt(out, rate, 440.0, from, to);
  EXPECT_GT(fundamental, 0.1);
  // A square wave of half duty: the k-th odd harmonic at 1/k, the even ones absent.
  for (int k = 2; k <= 9; ++k) {
    const double level = dB(amplitudeAt(out, rate, 440.0 * k, from, to) / fundamental);
    if (k % 2 == 1) {
      EXPECT_NEAR(level, dB(1.0 / k), 0.5) << "harmonic " << k;
    } else {
      EXPECT_LT(level, -70.0) << "harmonic " << k;
    }
  }
}

TEST(Speaker, HarmonicsAboveHalfTheRateDoNotFoldBack) {
  // 5 kHz: harmonics at 5, 15, 25, 35 ... kHz. Those above half the rate would land on audible
  // frequencies between the real ones (25 kHz at 19.1 kHz, 35 kHz at 9.1 kHz for 44.1 kHz).
  for (const int rate : {44100, 48000}) {
    const std::vector<float> out = play(rate, {{5000, 0.0, 1.0}}, 1.0);
    const size_t from = static_cast<size_t>(rate) / 5, to = static_cast<size_t>(rate) * 9 / 10;
    const double fundamental = amplitudeAt(out, rate, 5000.0, from, to);
    EXPECT_NEAR(dB(amplitudeAt(out, rate, 15000.0, from, to) / fundamental), dB(1.0 / 3.0), 0.5) << rate;
    int checked = 0;
    for (int k = 5; k <= 61; k += 2) {
      double alias = std::fmod(5000.0 * k, rate);
      alias = std::min(alias, rate - alias);
      if (std::fabs(alias - 5000.0) < 300.0 || std::fabs(alias - 15000.0) < 300.0 || alias < 300.0) continue;
      EXPECT_LT(dB(amplitudeAt(out, rate, alias, from, to) / fundamental), -70.0)
          << "harmonic " << k << " folded to " << alias << " Hz at " << rate;
      ++checked;
    }
    EXPECT_GT(checked, 20);
  }
}

TEST(Speaker, ShortLowToneIsOneThumpThatDiesAway) {
  // 0.1 tick at 40 Hz is shorter than a quarter period: the line goes high once and falls back.
  const int rate = 48000;
  const double start = 0.05, length = 0.1 * kTick;
  const std::vector<float> out = play(rate, {{40, start, length}}, 1.0);

  double peak = 0.0, sum = 0.0, magnitude = 0.0;
  for (const float v : out) {
    peak = std::max(peak, std::fabs(static_cast<double>(v)));
    sum += v;
    magnitude += std::fabs(static_cast<double>(v));
  }
  EXPECT_GT(dB(peak), -9.0);
  EXPECT_LT(dB(peak), -4.0);

  // One push and one swing back: a single change of sign, not counting the ripple of the
  // band-limited edges (under a tenth of a step).
  int signChanges = 0;
  double last = 0.0;
  for (const float v : out) {
    if (std::fabs(v) < 0.15 * peak) continue;
    if (last != 0.0 && (v > 0) != (last > 0)) ++signChanges;
    last = v;
  }
  EXPECT_EQ(signChanges, 1);
  const auto firstLoud = std::find_if(out.begin(), out.end(), [&](float v) { return std::fabs(v) > 0.5 * peak; });
  EXPECT_GT(*firstLoud, 0.0F) << "the cone is pushed out first";

  // The fall back to rest sits at the tone's end: the steepest drop there, to the sample.
  size_t steepest = 1;
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i] - out[i - 1] < out[steepest] - out[steepest - 1]) steepest = i;
  }
  EXPECT_NEAR(static_cast<double>(steepest), (start + length) * rate, 1.0);

  // The cone returns to rest: nothing left a few hundred ms on, and no DC on the way.
  const size_t later = static_cast<size_t>((start + length + 0.3) * rate);
  EXPECT_TRUE(
      std::all_of(out.begin() + static_cast<std::ptrdiff_t>(later), out.end(), [](float v) { return v == 0.0F; }));
  EXPECT_LT(std::fabs(sum), 0.01 * magnitude);
}

TEST(Speaker, ToneStartsWhereScheduledToTheSample) {
  struct Case {
    int rate;
    double startSample;
  };
  for (const Case c :
       {Case{48000, 1000.0}, Case{48000, 1000.25}, Case{48000, 1000.5}, Case{44100, 4321.75}, Case{44100, 77777.125}}) {
    const double start = c.startSample / c.rate;
    const std::vector<float> out = play(c.rate, {{100, start, 0.02}}, 2.0);
    const auto edge = static_cast<size_t>(c.startSample);
    // Nothing before the edge's smoothing begins.
    for (size_t i = 0; i + Speaker::kEdgeHalfWidth <= edge; ++i) ASSERT_EQ(out[i], 0.0F) << i;
    // The rise crosses half a step where the tone was put.
    const float half = static_cast<float>(Speaker::kLevel / 2.0);
    size_t n = edge - Speaker::kEdgeHalfWidth;
    while (out[n] < half) ++n;
    const double crossing = static_cast<double>(n - 1) + (half - out[n - 1]) / (out[n] - out[n - 1]);
    EXPECT_NEAR(crossing, c.startSample, 0.1) << c.rate << " Hz rate";
  }
}

TEST(Speaker, BlockSizeDoesNotChangeTheSound) {
  const std::vector<ToneEvent> tones = {{440, 0.01, 0.1},
                                        {37, 0.11, 0.1 * kTick},
                                        {32000, 0.11 + 0.1 * kTick, kTick},
                                        {5000, 0.2, 0.05},
                                        {47, 0.25, 0.1 * kTick}};
  const std::vector<float> whole = play(48000, tones, 0.5, 1 << 20);
  for (const size_t block : {size_t{1}, size_t{7}, size_t{64}, size_t{1024}}) {
    EXPECT_EQ(play(48000, tones, 0.5, block), whole) << "blocks of " << block;
  }
}

TEST(Speaker, BackToBackTonesJoinAndStopSilences) {
  const int rate = 48000;
  Speaker speaker(rate);
  // Two tones, the second starting exactly where the first ends, and a stop in the middle of
  // the second one.
  speaker.schedule({200, 0.0, 0.1});
  speaker.schedule({300, 0.1, 1.0});
  std::vector<float> out(static_cast<size_t>(rate), 0.0F);
  speaker.render(0, out.data(), static_cast<size_t>(rate) / 4);
  speaker.stop(0.25);
  speaker.render(rate / 4, out.data() + rate / 4, out.size() - static_cast<size_t>(rate) / 4);
  EXPECT_GT(amplitudeAt(out, rate, 300.0, rate / 8, rate / 4), 0.1);
  const size_t later = static_cast<size_t>(0.6 * rate);
  EXPECT_TRUE(
      std::all_of(out.begin() + static_cast<std::ptrdiff_t>(later), out.end(), [](float v) { return v == 0.0F; }));
  EXPECT_TRUE(speaker.resting());
}

TEST(Speaker, LateToneKeepsTheLineConsistent) {
  // A tone that arrives after part of it was due: the part in the past is not heard, the rest
  // plays, and the line still comes back to rest.
  const int rate = 48000;
  Speaker speaker(rate);
  std::vector<float> out(static_cast<size_t>(rate), 0.0F);
  speaker.render(0, out.data(), 4800);
  speaker.schedule({40, 0.05, 0.2});
  speaker.render(4800, out.data() + 4800, out.size() - 4800);
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.1F);
  EXPECT_TRUE(speaker.resting());
  EXPECT_EQ(out.back(), 0.0F);
}

}  // namespace
}  // namespace vesmar
