// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/trace.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "services/real_text.h"

namespace vesmar {

// Each traced call first passes through enter(), which counts it or throws ShowStopped, so a call
// that is cut leaves no line and never reaches the wrapped services. With a stream present, the
// call's line is then built field by field in the writer's buffer, and the call is forwarded with
// its arguments unchanged. Every append reserves its bytes before writing them, and a reservation
// that does not fit empties the buffer first, so a line may be split between two blocks but keeps
// its order. Ending a line only adds the newline; text leaves the buffer when room runs out, on
// flush() or on destruction.
TraceWriter& TraceWriter::name(std::string_view text) {
  room(text.size());
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
  return *this;
}

// The separator and the text reserve room separately. If the text forces a flush, the space has
// already gone out with the earlier block, so nothing is lost between them.
TraceWriter& TraceWriter::word(std::string_view text) {
  space();
  return name(text);
}

TraceWriter& TraceWriter::arg(int64_t value) {
  space();
  // The result's error code needs no check: space() has just kept 64 bytes free, one of them for
  // the blank, and an int64_t takes at most 20 characters. The returned end pointer gives the new
  // fill level.
  used_ = static_cast<size_t>(std::to_chars(buffer_ + used_, buffer_ + kCapacity, value).ptr - buffer_);
  return *this;
}

TraceWriter& TraceWriter::arg(float value) {
  space();
  used_ = static_cast<size_t>(writeShortest(buffer_ + used_, buffer_ + kCapacity, value) - buffer_);
  return *this;
}

TraceWriter& TraceWriter::arg(double value) {
  space();
  used_ = static_cast<size_t>(writeShortest(buffer_ + used_, buffer_ + kCapacity, value) - buffer_);
  return *this;
}

// Keeps any text on one printable ASCII line: a newline becomes \x0a and the byte 0x9c becomes
// \x9c.
TraceWriter& TraceWriter::quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  space();
  buffer_[used_++] = '"';
  for (const char c : text) {
    // Four bytes is the longest form one character can take, a backslash, an x and two digits.
    // Reserving per character lets a text longer than the buffer pass through in pieces.
    room(4);
    // Where char is signed, bytes from 0x80 up would be negative and index outside kHex without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      buffer_[used_++] = '\\';
      buffer_[used_++] = c;
    } else if (byte < 0x20 || byte > 0x7e) {
      buffer_[used_++] = '\\';
      buffer_[used_++] = 'x';
      buffer_[used_++] = kHex[byte >> 4];
      buffer_[used_++] = kHex[byte & 0xF];
    } else {
      buffer_[used_++] = c;
    }
  }
  // The characters may have used up the room that space() reserved, so the closing quote needs its
  // own.
  room(1);
  buffer_[used_++] = '"';
  return *this;
}

void TraceWriter::endLine() {
  room(1);
  buffer_[used_++] = '\n';
}

// The error flag is never cleared, so one failed write makes every later flush return false as
// well.
bool TraceWriter::flush() {
  if (out_ != nullptr && used_ > 0) {
    if (std::fwrite(buffer_, 1, used_, out_) != used_) failed_ = true;
    if (std::fflush(out_) != 0) failed_ = true;
  }
  // Emptied even after an error or without a stream: the text is dropped rather than retried, and
  // room() can count on a free buffer afterwards.
  used_ = 0;
  return !failed_;
}

namespace {

std::string_view shapeWord(Shape shape) {
  switch (shape) {
    case Shape::Line:
      return "line";
    case Shape::Box:
      return "box";
    case Shape::Fill:
      return "fill";
  }
  // Reached only by a value outside the three enumerators, which is then written as a line.
  return "line";
}

}  // namespace

// Calls without a result are written before they run, so that a call that ends or stops the
// show from inside (endShow, a wait cut short) still has its line; calls with a result after.

void TracingServices::openScreen() {
  enter();
  if (writer_.enabled()) writer_.name("openScreen").endLine();
  inner_.openScreen();
}

void TracingServices::setViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  enter();
  // The int64_t casts choose the integer overload; a plain int16_t would be ambiguous between the
  // integer, float and double versions of arg. A banner viewport gives "setViewport 0 100 639
  // 149".
  if (writer_.enabled())
    writer_.name("setViewport").arg(int64_t{x1}).arg(int64_t{y1}).arg(int64_t{x2}).arg(int64_t{y2}).endLine();
  inner_.setViewport(x1, y1, x2, y2);
}

void TracingServices::setWindow(float x1, float y1, float x2, float y2, YAxis axis) {
  enter();
  if (writer_.enabled())
    writer_.name("setWindow").arg(x1).arg(y1).arg(x2).arg(y2).word(axis == YAxis::Up ? "up" : "down").endLine();
  inner_.setWindow(x1, y1, x2, y2, axis);
}

void TracingServices::plot(Point p, int16_t colour) {
  enter();
  if (writer_.enabled()) writer_.name("plot").arg(p.x).arg(p.y).arg(int64_t{colour}).endLine();
  inner_.plot(p, colour);
}

void TracingServices::drawLine(Point a, Point b, int16_t colour, Shape shape) {
  enter();
  if (writer_.enabled())
    writer_.name("drawLine").arg(a.x).arg(a.y).arg(b.x).arg(b.y).arg(int64_t{colour}).word(shapeWord(shape)).endLine();
  inner_.drawLine(a, b, colour, shape);
}

void TracingServices::drawCircle(Point centre, float radius, int16_t colour) {
  enter();
  if (writer_.enabled())
    writer_.name("drawCircle").arg(centre.x).arg(centre.y).arg(radius).arg(int64_t{colour}).endLine();
  inner_.drawCircle(centre, radius, colour);
}

void TracingServices::floodFill(Point seed, int16_t fill, int16_t border) {
  enter();
  if (writer_.enabled())
    writer_.name("floodFill").arg(seed.x).arg(seed.y).arg(int64_t{fill}).arg(int64_t{border}).endLine();
  inner_.floodFill(seed, fill, border);
}

int16_t TracingServices::pointColour(Point p) {
  enter();
  // If the wrapped call throws, the call has been counted but gets no line.
  const int16_t colour = inner_.pointColour(p);
  if (writer_.enabled()) writer_.name("pointColour").arg(p.x).arg(p.y).result().arg(int64_t{colour}).endLine();
  return colour;
}

void TracingServices::setPalette(int16_t attribute, int16_t colour) {
  enter();
  if (writer_.enabled()) writer_.name("setPalette").arg(int64_t{attribute}).arg(int64_t{colour}).endLine();
  inner_.setPalette(attribute, colour);
}

void TracingServices::clearScreen() {
  enter();
  if (writer_.enabled()) writer_.name("clearScreen").endLine();
  inner_.clearScreen();
}

void TracingServices::printLine(std::string_view text) {
  enter();
  if (writer_.enabled()) writer_.name("printLine").quoted(text).endLine();
  inner_.printLine(text);
}

void TracingServices::tone(int16_t frequency, float durationTicks) {
  enter();
  if (writer_.enabled()) writer_.name("tone").arg(int64_t{frequency}).arg(durationTicks).endLine();
  inner_.tone(frequency, durationTicks);
}

void TracingServices::setForegroundMusic() {
  enter();
  if (writer_.enabled()) writer_.name("setForegroundMusic").endLine();
  inner_.setForegroundMusic();
}

void TracingServices::sleepSeconds(int32_t n) {
  enter();
  if (writer_.enabled()) writer_.name("sleepSeconds").arg(int64_t{n}).endLine();
  inner_.sleepSeconds(n);
}

std::string TracingServices::pollKey() {
  enter();
  std::string key = inner_.pollKey();
  // The quotes make a poll without a key visible, as pollKey -> "".
  if (writer_.enabled()) writer_.name("pollKey").result().quoted(key).endLine();
  return key;
}

float TracingServices::timerSeconds() {
  enter();
  const float seconds = inner_.timerSeconds();
  if (writer_.enabled()) writer_.name("timerSeconds").result().arg(seconds).endLine();
  return seconds;
}

float TracingServices::random() {
  enter();
  const float value = inner_.random();
  if (writer_.enabled()) writer_.name("random").result().arg(value).endLine();
  return value;
}

void TracingServices::seedRandom(double seed) {
  enter();
  if (writer_.enabled()) writer_.name("seedRandom").arg(seed).endLine();
  inner_.seedRandom(seed);
}

// The kind is passed on but not written. At the call limit enter() throws ShowStopped here too,
// and the wrapped endShow is not reached.
void TracingServices::endShow(EndKind kind) {
  enter();
  if (writer_.enabled()) writer_.name("endShow").endLine();
  inner_.endShow(kind);
  std::abort();  // endShow never returns
}

// Skips enter(), so opening the data file neither uses up the call limit nor can be cut by it.
DataFile TracingServices::openDataFile(const char* name, uint64_t maxBytes) {
  return inner_.openDataFile(name, maxBytes);
}

}  // namespace vesmar
