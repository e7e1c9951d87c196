// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC speaker as a synthesizer: square-wave tones with band-limited edges, through the
// gentle high-pass of a real cone. One synthesizer serves the live audio device and the
// recorder's WAV file.
//
// The speaker line is at rest (low) outside tones. A tone drives it high at its start, toggles
// it every half period and lets it fall back to rest at its end. Every change of the line is a
// step placed at its exact sub-sample time and smoothed by a windowed-sinc kernel, so nothing
// folds back below half the sample rate. The cone follows the line through a first-order
// high-pass: it swings back to rest after every step, which leaves no DC behind and turns a
// tone shorter than half its period into the single thump the speaker is known for.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "services/port.h"

namespace vesmar {

class Speaker {
 public:
  // Samples either side of an edge that its smoothing reaches.
  static constexpr int kEdgeHalfWidth = 32;
  // Tones from this pitch upwards are beyond hearing and leave the line at rest.
  static constexpr int kSilentFrom = 20000;
  // Corner of the cone's high-pass, Hz.
  static constexpr double kConeCornerHz = 30.0;
  // Output of one full step of the line, before the cone swings back (about -6 dBFS).
  static constexpr double kLevel = 0.5;

  explicit Speaker(int sampleRate);

  int sampleRate() const { return rate_; }

  // Adds a tone; times are seconds on a timeline where sample n lies at n / sampleRate.
  // Tones arrive in order of their start. A tone that starts before the previous one has
  // ended cuts that one short, as reprogramming the timer would.
  void schedule(const ToneEvent& tone);

  // Silences everything from `at` on (seconds on the same timeline). Edges already placed
  // within the smoothing's reach of the samples rendered so far stay as they are.
  void stop(double at);

  // Writes samples first .. first + count - 1 of the timeline, in [-1, 1]. Successive calls
  // continue where the last one ended; a call that jumps elsewhere starts from a cone at rest.
  void render(int64_t first, float* out, size_t count);

  // No tone is waiting or sounding and the cone has come to rest: render gives zeros.
  bool resting() const;

 private:
  struct Tone {
    double start = 0.0;  // seconds
    double end = 0.0;    // seconds
    double half = 0.0;   // half period, seconds
    int64_t next = 0;    // index of its next toggle; toggle k lies at start + k * half
  };
  struct Edge {
    double position = 0.0;  // in samples
    int level = 0;          // line level after it, 0 or 1
  };

  bool nextEdge(Edge& edge);
  void addEdge(const Edge& edge);
  void restart(int64_t at);
  size_t quietSamples(size_t most);
  void renderQuiet(float* out, size_t count);

  int rate_;
  int phases_;                 // table phases per sample
  std::vector<double> table_;  // (phases_ + 1) rows of 2 * kEdgeHalfWidth + 1 taps
  double pole_;                // the cone's high-pass pole
  std::deque<Tone> tones_;

  std::vector<double> ring_;    // pending changes of the line, by sample
  int64_t next_ = 0;            // next sample to render
  int64_t pendingUntil_ = -1;   // last sample with a pending change
  int lineLevel_ = 0;           // line level after the last edge placed
  double lastEdge_ = -1.0e300;  // position of the last edge placed, samples
  bool haveEdge_ = false;       // the cached next edge
  Edge cached_;
  double line_ = 0.0;       // smoothed line at the last sample
  double lastInput_ = 0.0;  // cone input at the last sample
  double cone_ = 0.0;       // cone output at the last sample
};

}  // namespace vesmar
