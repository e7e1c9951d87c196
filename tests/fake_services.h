// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A scripted stand-in for the services, for tests of the show's procedures: random values
// come from a queue, pixel colours from a rule or a real screen in memory, keys from a list,
// and every call is kept, both as fields and as a line in the call trace's format
// ("plot 100.25768 99.74232 3", "pointColour 12 40 -> 0", "random -> 0.5").
#include <charconv>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "services/screen.h"
#include "services/services.h"

namespace vesmar::fakes {

// Shortest text that reads back as the same value (whole values read as integers: "200").
inline std::string num(float v) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
inline std::string num(double v) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
inline std::string num(int64_t v) { return std::to_string(v); }

// The script ran out of random values and no fallback was set.
struct RandomsExhausted : std::runtime_error {
  RandomsExhausted() : std::runtime_error("the test's queue of random values ran dry") {}
};
// More calls than the test allowed: most likely a loop that never ends.
struct TooManyCalls : std::runtime_error {
  TooManyCalls() : std::runtime_error("the show made more service calls than the test allowed") {}
};

// One call as the show made it.
struct Call {
  std::string name;          // "plot", "tone", ...
  std::vector<double> args;  // numbers in the order of the trace line (points as x, y)
  std::string text;          // printLine's text, pollKey's result
  double result = 0.0;       // pointColour's colour, random's value, timerSeconds' value
  std::string line;          // the call trace line

  double arg(size_t i) const { return args.at(i); }
  Point point(size_t first) const { return Point(args.at(first), args.at(first + 1)); }
};

class FakeServices final : public Services {
 public:
  // ---- the script ----
  std::deque<float> randoms;               // handed out front first
  std::optional<float> randomFallback;     // once the queue is dry; unset: RandomsExhausted
  std::function<float()> randomSource;     // once the queue is dry, before the fallback
  std::function<int16_t(Point)> colourAt;  // pointColour's answer; unset: the screen's (or 0)
  bool keepScreen = false;                 // draw into `screen` and answer pointColour from it
  std::deque<std::string> keys;            // pollKey's results in order; "" once dry
  float timer = 0.0F;                      // timerSeconds' answer
  DataFile dataFile{true, {}, 0, {}};      // what openDataFile hands out
  uint64_t callLimit = 20'000'000;         // TooManyCalls past this

  Screen screen;

  // ---- what happened ----
  std::vector<Call> calls;
  std::vector<std::string> dataFilesOpened;

  void queue(std::initializer_list<float> values) { randoms.insert(randoms.end(), values); }
  void queue(const std::vector<float>& values) { randoms.insert(randoms.end(), values.begin(), values.end()); }

  // Only the calls of this name, in order.
  std::vector<Call> named(std::string_view name) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.name == name) out.push_back(c);
    return out;
  }
  size_t count(std::string_view name) const {
    size_t n = 0;
    for (const Call& c : calls) n += c.name == name ? 1 : 0;
    return n;
  }
  // Lines that start with `prefix` ("tone 32000 0.1", "setPalette 0 ").
  size_t countLines(std::string_view prefix) const {
    size_t n = 0;
    for (const Call& c : calls) n += std::string_view(c.line).substr(0, prefix.size()) == prefix ? 1 : 0;
    return n;
  }
  // Index of the first call at or after `from` whose line starts with `prefix`; npos if none.
  size_t find(std::string_view prefix, size_t from = 0) const {
    for (size_t i = from; i < calls.size(); ++i)
      if (std::string_view(calls[i].line).substr(0, prefix.size()) == prefix) return i;
    return npos;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const Call& c : calls) out.push_back(c.line);
    return out;
  }
  // The calls' names, with `skip` names left out, joined by spaces: "random random pointColour plot".
  std::string sequence(std::initializer_list<std::string_view> skip = {}) const {
    std::string out;
    for (const Call& c : calls) {
      bool skipped = false;
      for (std::string_view s : skip) skipped = skipped || c.name == s;
      if (skipped) continue;
      if (!out.empty()) out += ' ';
      out += c.name;
    }
    return out;
  }
  void clearCalls() { calls.clear(); }

  static constexpr size_t npos = static_cast<size_t>(-1);

  // ---- the services ----
  void openScreen() override {
    record("openScreen", {});
    if (keepScreen) screen.open();
  }
  void setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override {
    record("setViewport", {double(x1), double(y1), double(x2), double(y2)});
    if (keepScreen) screen.setViewport(x1, y1, x2, y2);
  }
  void setWindow(float x1, float y1, float x2, float y2, YAxis axis) override {
    record("setWindow", {x1, y1, x2, y2}, {}, axis == YAxis::Up ? " up" : " down");
    if (keepScreen) screen.setWindow(x1, y1, x2, y2, axis);
  }
  void plot(Point p, int16_t colour) override {
    record("plot", {p.x, p.y, double(colour)});
    if (keepScreen) screen.plot(p, colour);
  }
  void drawLine(Point a, Point b, int16_t colour, Shape shape) override {
    const char* kind = shape == Shape::Line ? " line" : shape == Shape::Box ? " box" : " fill";
    record("drawLine", {a.x, a.y, b.x, b.y, double(colour)}, {}, kind);
    if (keepScreen) screen.drawLine(a, b, colour, shape);
  }
  void drawCircle(Point centre, float radius, int16_t colour) override {
    record("drawCircle", {centre.x, centre.y, radius, double(colour)});
    if (keepScreen) screen.drawCircle(centre, radius, colour);
  }
  void floodFill(Point seed, int16_t fill, int16_t border) override {
    record("floodFill", {seed.x, seed.y, double(fill), double(border)});
    if (keepScreen) screen.floodFill(seed, fill, border);
  }
  int16_t pointColour(Point p) override {
    int16_t c = 0;
    if (colourAt) {
      c = colourAt(p);
    } else if (keepScreen) {
      c = static_cast<int16_t>(screen.pointColour(p));
    }
    Call& call = record("pointColour", {p.x, p.y}, " -> " + num(int64_t{c}));
    call.result = c;
    return c;
  }
  void setPalette(int16_t attribute, int16_t colour) override {
    record("setPalette", {double(attribute), double(colour)});
    if (keepScreen) screen.setPalette(attribute, colour);
  }
  void clearScreen() override {
    record("clearScreen", {});
    if (keepScreen) screen.clear();
  }
  void printLine(std::string_view text) override {
    Call& call = record("printLine", {}, {}, " " + quote(text));
    call.text = std::string(text);
    if (keepScreen) screen.printLine(text);
  }
  void tone(int16_t frequency, float durationTicks) override { record("tone", {double(frequency), durationTicks}); }
  void setForegroundMusic() override { record("setForegroundMusic", {}); }
  void sleepSeconds(int32_t n) override { record("sleepSeconds", {double(n)}); }
  std::string pollKey() override {
    std::string key;
    if (!keys.empty()) {
      key = std::move(keys.front());
      keys.pop_front();
    }
    Call& call = record("pollKey", {}, " -> " + quote(key));
    call.text = key;
    return key;
  }
  float timerSeconds() override {
    Call& call = record("timerSeconds", {}, " -> " + num(timer));
    call.result = timer;
    return timer;
  }
  float random() override {
    float v = 0.0F;
    if (!randoms.empty()) {
      v = randoms.front();
      randoms.pop_front();
    } else if (randomSource) {
      v = randomSource();
    } else if (randomFallback) {
      v = *randomFallback;
    } else {
      throw RandomsExhausted();
    }
    Call& call = record("random", {}, " -> " + num(v));
    call.result = v;
    return v;
  }
  void seedRandom(double seed) override {
    Call& call = record("seedRandom", {});
    call.args.push_back(seed);
    call.line += " " + num(seed);
  }
  [[noreturn]] void endShow(EndKind kind) override {
    record("endShow", {});
    throw ShowEnded{kind};
  }
  DataFile openDataFile(const char* name, uint64_t maxBytes) override {
    dataFilesOpened.emplace_back(name);
    DataFile file = dataFile;
    file.length = file.bytes.size() > file.length ? file.bytes.size() : file.length;
    if (file.length > maxBytes) file.bytes.clear();
    return file;
  }
  using Services::endShow;
  using Services::plot;

 private:
  static std::string quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (b < 0x20 || b > 0x7e) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      } else {
        out += ch;
      }
    }
    return out + "\"";
  }

  // Numbers are written as the single or integer they are; every argument here is one.
  Call& record(const char* name, std::initializer_list<double> args, std::string tail = {},
               std::string_view word = {}) {
    if (calls.size() >= callLimit) throw TooManyCalls();
    Call call;
    call.name = name;
    call.args.assign(args.begin(), args.end());
    call.line = name;
    for (const double a : call.args) call.line += " " + num(static_cast<float>(a));
    call.line += word;
    call.line += tail;
    calls.push_back(std::move(call));
    return calls.back();
  }
};

}  // namespace vesmar::fakes
