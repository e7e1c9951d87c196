// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/logo/maker.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "services/screen.h"

namespace vesmar::logo {

// Turns an RGBA picture into attributes and then into spans for a logo file. toAttributes picks
// the default colour with the smallest squared RGB distance for each pixel, and runsOf turns the
// coloured stretches of each row into spans. The other two functions fit the result to a fixed
// number of records: simplify repaints pixels to lower the number of runs, and padTo cuts or
// repeats spans to raise it. simplify has to come before runsOf and padTo, because padTo drops
// nothing and returns more than `count` records when it is given more runs than that.
int nearestAttribute(uint32_t rgb) {
  int best = 0;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int a = 0; a < 16; ++a) {
    const uint32_t c = egaRgb(kDefaultPalette[static_cast<size_t>(a)]);
    int64_t d = 0;
    for (const int shift : {16, 8, 0}) {
      const int64_t diff = static_cast<int64_t>((rgb >> shift) & 0xFF) - static_cast<int64_t>((c >> shift) & 0xFF);
      d += diff * diff;
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = a;
    }
  }
  return best;
}

AttributePicture toAttributes(const RgbaPicture& picture) {
  AttributePicture out{picture.width, picture.height, std::vector<uint8_t>(picture.pixels.size(), 0)};
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t p = picture.pixels[i];
    // The low byte is the opacity, so 127 stays black and 128 is kept; the shift leaves 0xRRGGBB.
    // A half transparent pixel is matched by its own colour, not blended with black.
    if ((p & 0xFF) >= 128) out.pixels[i] = static_cast<uint8_t>(nearestAttribute(p >> 8));
  }
  return out;
}

namespace {

// A row's runs, black ones included.
struct Segment {
  int start = 0;
  int length = 0;
  uint8_t colour = 0;
};

// The segments cover the row without gaps and neighbours always differ in colour, which
// cheapestStep relies on. A row 0 0 4 4 4 0 gives {0, 2, 0}, {2, 3, 4} and {5, 1, 0}.
std::vector<Segment> segmentsOf(const AttributePicture& picture, int y) {
  std::vector<Segment> out;
  for (int x = 0; x < picture.width; ++x) {
    const uint8_t c = picture.at(x, y);
    if (!out.empty() && out.back().colour == c) {
      ++out.back().length;
    } else {
      out.push_back({x, 1, c});
    }
  }
  return out;
}

// Black segments take no span, so this count matches what runsOf emits for the row.
size_t runsInRow(const std::vector<Segment>& segments) {
  size_t n = 0;
  for (const Segment& s : segments) n += s.colour != 0 ? 1 : 0;
  return n;
}

}  // namespace

std::vector<LogoSpan> runsOf(const AttributePicture& picture, int atX, int atY) {
  std::vector<LogoSpan> spans;
  for (int y = 0; y < picture.height; ++y) {
    for (const Segment& s : segmentsOf(picture, y)) {
      if (s.colour == 0) continue;
      // Both ends are inclusive: start 2 and length 3 with atX 10 give columns 12 to 14. The casts
      // need the shifted positions to fit 16 bits.
      spans.push_back({static_cast<int16_t>(s.colour), static_cast<int16_t>(atX + s.start),
                       static_cast<int16_t>(atX + s.start + s.length - 1), static_cast<int16_t>(atY + y)});
    }
  }
  return spans;
}

std::vector<LogoSpan> padTo(const std::vector<LogoSpan>& runs, size_t count, LogoSpan blank) {
  if (runs.empty()) return std::vector<LogoSpan>(count, blank);
  // How many pieces each run is cut into: one more for the run whose pieces are longest, again
  // and again, so that the cuts spread over the long runs.
  std::vector<int> pieces(runs.size(), 1);
  const auto length = [&](size_t i) { return std::abs(runs[i].x2 - runs[i].x1) + 1; };
  for (size_t extra = runs.size(); extra < count; ++extra) {
    size_t best = runs.size();
    int bestPiece = 1;
    for (size_t i = 0; i < runs.size(); ++i) {
      // Rounded up, this is the longest piece the run has now. Runs of 10 and 4 pixels padded to 4
      // records cut the first run twice, as 10 and then 5 both exceed 4.
      const int piece = (length(i) + pieces[i] - 1) / pieces[i];
      if (pieces[i] < length(i) && piece > bestPiece) {
        best = i;
        bestPiece = piece;
      }
    }
    if (best == runs.size()) break;  // single pixels everywhere
    ++pieces[best];
  }
  std::vector<LogoSpan> out;
  out.reserve(count);
  for (size_t i = 0; i < runs.size(); ++i) {
    const LogoSpan& r = runs[i];
    const int left = std::min(r.x1, r.x2);
    const int len = length(i);
    for (int p = 0; p < pieces[i]; ++p) {
      // Each piece ends just before the next begins, so nothing is lost or drawn twice: 10 pixels
      // in 3 pieces give offsets 0-2, 3-5 and 6-9. No piece is empty, since a run never has more
      // pieces than pixels.
      const int from = left + len * p / pieces[i];
      const int to = left + len * (p + 1) / pieces[i] - 1;
      out.push_back({r.colour, static_cast<int16_t>(from), static_cast<int16_t>(to), r.y});
    }
  }
  while (out.size() < count) out.push_back(out.back());
  return out;
}

namespace {

// One way to lose runs on a row: repaint [start, start + length) in `colour`.
struct Step {
  int start = 0;
  int length = 0;
  uint8_t colour = 0;
  // 0 marks "no step yet", which loses to any real step. Costs are compared by cross-multiplying,
  // without division: 3 pixels for 2 runs beat 2 pixels for 1, as 3 * 1 < 2 * 2.
  int gain = 0;  // runs saved

  // Fewer pixels changed per run saved is better.
  bool betterThan(const Step& o) const { return o.gain == 0 || int64_t{length} * o.gain < int64_t{o.length} * gain; }
};

Step cheapestStep(const std::vector<Segment>& row) {
  Step best;
  const auto consider = [&](const Segment& s, uint8_t colour, int gain) {
    const Step step{s.start, s.length, colour, gain};
    if (gain > 0 && step.betterThan(best)) best = step;
  };
  for (size_t i = 0; i < row.size(); ++i) {
    const Segment& s = row[i];
    const Segment* left = i > 0 ? &row[i - 1] : nullptr;
    const Segment* right = i + 1 < row.size() ? &row[i + 1] : nullptr;
    const bool sameSides = left != nullptr && right != nullptr && left->colour == right->colour;
    if (s.colour == 0) {
      // Filling a gap joins two runs into one. Between different colours it would only lengthen
      // one of them and save nothing, so that case is left out.
      if (sameSides && left->colour != 0) consider(s, left->colour, 1);
      continue;
    }
    // Between two runs of one colour, three runs become one, hence a gain of 2; otherwise the run
    // just merges into one neighbour.
    if (left != nullptr && left->colour != 0) consider(s, left->colour, sameSides ? 2 : 1);
    if (right != nullptr && right->colour != 0) consider(s, right->colour, sameSides ? 2 : 1);
    // Open to every coloured run, so a row with a run always has a step. On equal cost the
    // neighbour's colour wins, because it was considered first and only a strictly better step
    // replaces it.
    consider(s, 0, 1);
  }
  return best;
}

}  // namespace

size_t simplify(AttributePicture& picture, size_t maxRuns) {
  const std::vector<uint8_t> before = picture.pixels;
  std::vector<std::vector<Segment>> rows;
  std::vector<Step> steps;
  size_t runs = 0;
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(segmentsOf(picture, y));
    steps.push_back(cheapestStep(rows.back()));
    runs += runsInRow(rows.back());
  }
  while (runs > maxRuns) {
    size_t y = rows.size();
    // The best step over all rows, the topmost on a tie. Every step saves at least one run, so the
    // outer loop ends.
    for (size_t r = 0; r < rows.size(); ++r)
      if (steps[r].gain > 0 && (y == rows.size() || steps[r].betterThan(steps[y]))) y = r;
    if (y == rows.size()) break;  // cannot happen while a row has a run
    const Step& step = steps[y];
    for (int x = step.start; x < step.start + step.length; ++x) picture.at(x, static_cast<int>(y)) = step.colour;
    // The old segments must be subtracted before they are replaced. Only this row's segments and
    // step are refreshed, as a step never touches another row.
    runs -= runsInRow(rows[y]);
    rows[y] = segmentsOf(picture, static_cast<int>(y));
    runs += runsInRow(rows[y]);
    steps[y] = cheapestStep(rows[y]);
  }
  size_t changed = 0;
  // Compared with the starting picture, so a pixel repainted twice counts once, and one that got
  // its first colour back does not count.
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != picture.pixels[i] ? 1 : 0;
  return changed;
}

}  // namespace vesmar::logo
