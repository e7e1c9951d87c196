// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/real_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace vesmar {
namespace {

float readBack(const char* text, float) { return std::strtof(text, nullptr); }
double readBack(const char* text, double) { return std::strtod(text, nullptr); }

char* copyOut(char* first, char* last, const std::string& text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(last - first));
  std::memcpy(first, text.data(), n);
  return first + n;
}

template <typename Real>
char* shortestByPrintf(char* first, char* last, Real value) {
  const bool negative = std::signbit(value);
  std::string text = negative ? "-" : "";
  if (std::isnan(value)) return copyOut(first, last, text + "nan");
  if (std::isinf(value)) return copyOut(first, last, text + "inf");
  if (value == 0) return copyOut(first, last, text + "0");
  // The fewest significant digits that read back as the value; printf rounds to the nearest
  // decimal of that many digits, so it is also the nearest of them all.
  char scientific[64];
  for (int digits = 1; digits <= std::numeric_limits<Real>::max_digits10; ++digits) {
    std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, static_cast<double>(std::fabs(value)));
    if (readBack(scientific, value) == std::fabs(value)) break;
  }
  // d.ddde±x: the digits, without the zeros that end them, and the power of ten of the first.
  const char* e = std::strchr(scientific, 'e');
  std::string digits;
  for (const char* c = scientific; c != e; ++c) {
    if (*c != '.') digits += *c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(e + 1);
  const auto count = static_cast<int>(digits.size());

  std::string withExponent = digits.substr(0, 1);
  if (count > 1) withExponent += "." + digits.substr(1);
  char power[16];
  std::snprintf(power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  withExponent += power;

  std::string fixed;
  if (exponent < 0) {
    fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else if (count <= exponent + 1) {
    // A whole number is written with all its digits, exactly, as printf writes it.
    char whole[400];
    std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(std::fabs(value)));
    fixed = whole;
  } else {
    fixed =
        digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
  }
  return copyOut(first, last, text + (fixed.size() <= withExponent.size() ? fixed : withExponent));
}

template <typename Real>
char* shortest(char* first, char* last, Real value) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(first, last, value).ptr;
#else
  return shortestByPrintf(first, last, value);
#endif
}

}  // namespace

char* writeShortest(char* first, char* last, float value) { return shortest(first, last, value); }
char* writeShortest(char* first, char* last, double value) { return shortest(first, last, value); }
char* writeShortestByPrintf(char* first, char* last, float value) { return shortestByPrintf(first, last, value); }
char* writeShortestByPrintf(char* first, char* last, double value) { return shortestByPrintf(first, last, value); }

}  // namespace vesmar
