// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/speaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vesmar {
namespace {

constexpr int kHalf = Speaker::kEdgeHalfWidth;
constexpr int kTaps = 2 * kHalf + 1;  // an edge at p changes samples floor(p) - K + 1 .. floor(p) + K + 1
constexpr int kPhases = 512;          // table rows per sample of edge position
constexpr double kKaiserBeta = 9.0;   // about 90 dB of stop band
constexpr size_t kRingSize = 256;     // > 2K + 2: every pending change fits
constexpr double kAudibleLimitHz = 20000.0;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * static_cast<double>(k));
    sum += term;
  }
  return sum;
}

// The band-limited step: the running integral of a Kaiser-windowed sinc, on a grid of
// kPhases points per sample from -K to K; 0 before, 1 after.
std::vector<double> stepGrid(double cutoff) {
  const int points = 2 * kHalf * kPhases + 1;
  std::vector<double> grid(static_cast<size_t>(points), 0.0);
  const double i0Beta = besselI0(kKaiserBeta);
  const auto kernel = [&](int m) {
    const double x = static_cast<double>(m - kHalf * kPhases) / kPhases;
    const double u = x / kHalf;
    const double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0Beta;
    const double arg = std::numbers::pi * 2.0 * cutoff * x;
    const double sinc = m == kHalf * kPhases ? 1.0 : std::sin(arg) / arg;
    return 2.0 * cutoff * sinc * window;
  };
  double previous = kernel(0);
  for (int m = 1; m < points; ++m) {
    const double current = kernel(m);
    grid[static_cast<size_t>(m)] = grid[static_cast<size_t>(m - 1)] + (previous + current) / (2.0 * kPhases);
    previous = current;
  }
  const double total = grid.back();
  for (double& v : grid) v /= total;
  return grid;
}

}  // namespace

Speaker::Speaker(int sampleRate)
    : rate_(sampleRate),
      phases_(kPhases),
      pole_(std::exp(-2.0 * std::numbers::pi * kConeCornerHz / sampleRate)),
      ring_(kRingSize, 0.0) {
  // Cut off at the top of hearing, or a little under half the rate for slow rates.
  const double cutoff = std::min(kAudibleLimitHz / sampleRate, 0.45);
  const std::vector<double> grid = stepGrid(cutoff);
  const auto step = [&](int m) {  // the step at m / kPhases samples from the edge
    const int g = m + kHalf * kPhases;
    if (g <= 0) return 0.0;
    if (g >= static_cast<int>(grid.size())) return 1.0;
    return grid[static_cast<size_t>(g)];
  };
  // Row q holds what an edge at q / kPhases past a sample adds to each of the samples around
  // it: the step's rise between the sample before and the sample itself.
  table_.resize(static_cast<size_t>(phases_ + 1) * kTaps);
  for (int q = 0; q <= phases_; ++q) {
    for (int j = -kHalf + 1; j <= kHalf + 1; ++j) {
      table_[static_cast<size_t>(q) * kTaps + static_cast<size_t>(j + kHalf - 1)] =
          step(j * phases_ - q) - step((j - 1) * phases_ - q);
    }
  }
}

void Speaker::schedule(const ToneEvent& tone) {
  haveEdge_ = false;
  const double start = tone.start;
  const double end = tone.start + std::max(0.0, tone.duration);
  if (!tones_.empty() && tones_.back().end > start) tones_.back().end = std::max(start, tones_.back().start);
  if (tone.frequency <= 0 || tone.frequency >= kSilentFrom || !(end > start)) return;
  tones_.push_back({start, end, 0.5 / tone.frequency, 0});
}

void Speaker::stop(double at) {
  haveEdge_ = false;
  while (!tones_.empty() && tones_.back().start >= at && (tones_.size() > 1 || tones_.back().next == 0)) {
    tones_.pop_back();
  }
  if (!tones_.empty()) tones_.back().end = std::min(tones_.back().end, std::max(at, tones_.back().start));
}

// The next change of the line, without taking it: the front tone's next toggle, or its fall
// back to rest. Edges never go back in time, even for a tone that came late.
bool Speaker::nextEdge(Edge& edge) {
  while (!tones_.empty()) {
    const Tone& t = tones_.front();
    const double toggle = t.start + static_cast<double>(t.next) * t.half;
    if (toggle < t.end) {
      edge = {std::max(toggle * rate_, lastEdge_), t.next % 2 == 0 ? 1 : 0};
      return true;
    }
    if (lineLevel_ != 0) {
      edge = {std::max(t.end * rate_, lastEdge_), 0};
      return true;
    }
    tones_.pop_front();
  }
  return false;
}

void Speaker::addEdge(const Edge& edge) {
  Tone& t = tones_.front();
  if (t.start + static_cast<double>(t.next) * t.half < t.end) ++t.next;
  lastEdge_ = edge.position;
  const int height = edge.level - lineLevel_;
  lineLevel_ = edge.level;
  if (height == 0) return;

  const double base = std::floor(edge.position);
  const double phase = (edge.position - base) * phases_;
  const int q = std::min(static_cast<int>(phase), phases_ - 1);
  const double a = phase - q;
  const double* row0 = &table_[static_cast<size_t>(q) * kTaps];
  const double* row1 = row0 + kTaps;
  const auto first = static_cast<int64_t>(base) - kHalf + 1;
  const size_t mask = ring_.size() - 1;
  for (int j = 0; j < kTaps; ++j) {
    const double v = height * ((1.0 - a) * row0[j] + a * row1[j]);
    // What belongs to samples already rendered lands on the next one.
    const int64_t at = std::max(first + j, next_);
    ring_[static_cast<size_t>(at) & mask] += v;
  }
  pendingUntil_ = std::max(pendingUntil_, first + kTaps - 1);
}

void Speaker::restart(int64_t at) {
  std::fill(ring_.begin(), ring_.end(), 0.0);
  next_ = at;
  pendingUntil_ = -1;
  lineLevel_ = 0;
  lastEdge_ = -1.0e300;
  haveEdge_ = false;
  line_ = 0.0;
  lastInput_ = 0.0;
  cone_ = 0.0;
  const double now = static_cast<double>(at) / rate_;
  while (!tones_.empty() && tones_.front().end <= now) tones_.pop_front();
}

bool Speaker::resting() const { return tones_.empty() && next_ > pendingUntil_ && lineLevel_ == 0 && cone_ == 0.0; }

void Speaker::render(int64_t first, float* out, size_t count) {
  if (first != next_) restart(first);
  if (resting()) {
    std::memset(out, 0, count * sizeof(float));
    next_ += static_cast<int64_t>(count);
    return;
  }
  const size_t mask = ring_.size() - 1;
  for (size_t i = 0; i < count; ++i, ++next_) {
    if (next_ > pendingUntil_) {
      // Nothing pending on the line: up to the reach of the next edge, the line stands and
      // only the cone moves.
      const size_t quiet = quietSamples(count - i);
      if (quiet > 0) {
        renderQuiet(out + i, quiet);
        i += quiet - 1;
        next_ += static_cast<int64_t>(quiet) - 1;
        continue;
      }
    }
    // Every edge whose smoothing reaches this sample is placed before it is rendered.
    for (;;) {
      if (!haveEdge_) haveEdge_ = nextEdge(cached_);
      if (!haveEdge_ || cached_.position >= static_cast<double>(next_ + kHalf)) break;
      addEdge(cached_);
      haveEdge_ = false;
    }
    double& slot = ring_[static_cast<size_t>(next_) & mask];
    line_ += slot;
    slot = 0.0;
    const bool settled = next_ >= pendingUntil_;
    if (settled) line_ = lineLevel_;  // all its changes are in: the line stands exactly
    const double input = line_ * kLevel;
    cone_ = pole_ * (cone_ + input - lastInput_);
    lastInput_ = input;
    if (settled && std::fabs(cone_) < 1e-10) cone_ = 0.0;  // back at rest, far below hearing
    out[i] = static_cast<float>(std::clamp(cone_, -1.0, 1.0));
  }
}

// How many of the next `most` samples no edge reaches.
size_t Speaker::quietSamples(size_t most) {
  if (!haveEdge_) haveEdge_ = nextEdge(cached_);
  if (!haveEdge_) return most;
  // An edge at p is placed before sample n once p < n + K.
  const double last = std::ceil(cached_.position - kHalf) - 1.0;  // the last sample it leaves alone
  const double room = last - static_cast<double>(next_) + 1.0;
  if (room <= 0.0) return 0;
  return room >= static_cast<double>(most) ? most : static_cast<size_t>(room);
}

// The samples of a stretch where the line stands at its level: the same steps as render's,
// without looking for edges, and plain zeros once the cone is at rest.
void Speaker::renderQuiet(float* out, size_t count) {
  line_ = lineLevel_;
  const double input = line_ * kLevel;
  size_t i = 0;
  for (; i < count && (cone_ != 0.0 || lastInput_ != input); ++i) {
    cone_ = pole_ * (cone_ + input - lastInput_);
    lastInput_ = input;
    if (std::fabs(cone_) < 1e-10) cone_ = 0.0;
    out[i] = static_cast<float>(std::clamp(cone_, -1.0, 1.0));
  }
  if (i < count) {
    // At rest: the cone stays there as long as the line stands.
    lastInput_ = input;
    std::memset(out + i, 0, (count - i) * sizeof(float));
  }
}

}  // namespace vesmar
