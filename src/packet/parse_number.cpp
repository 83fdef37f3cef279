#include "packet/parse_number.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/cp437.h"
#include "run_error.h"

namespace tolbrix {
namespace {

constexpr std::size_t MAX_DECIMAL_DIGITS = 18;
constexpr std::int64_t MAX_DECIMAL_POWER = 306;
constexpr std::uint32_t MAX_BASED_VALUE = 0xFFFF;
constexpr double TOO_LARGE = std::numeric_limits<double>::infinity();

bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a digit of any base up to 36, or 36 when the byte is no digit.
unsigned digitValue(char c) {
  if (isDecimalDigit(c)) return static_cast<unsigned>(c - '0');
  const char upper = upperCaseCp437(c);
  if (upper >= 'A' && upper <= 'Z') return static_cast<unsigned>(upper - 'A' + 10);
  return 36;
}

// What follows "&": a letter for the base, then digits gathered into 16 bits.
double parseBasedNumber(std::string_view text) {
  unsigned base = 8;  // an unknown letter means octal and is not taken
  std::size_t at = 0;
  if (!text.empty()) {
    switch (upperCaseCp437(text[0])) {
      case 'H':
        base = 16, at = 1;
        break;
      case 'O':
      case 'Q':
        base = 8, at = 1;
        break;
      case 'B':
        base = 2, at = 1;
        break;
      default:
        break;
    }
  }
  std::uint32_t value = 0;
  bool anyDigit = false;
  for (; at < text.size() && digitValue(text[at]) < base; ++at) {
    value = value * base + digitValue(text[at]);
    anyDigit = true;
    // Past 16 bits the number no longer fits: too large, not zero.
    if (value > MAX_BASED_VALUE) return TOO_LARGE;
  }
  if (!anyDigit) return 0;
  // The 16 bits are a two's-complement number: &HFFFF is -1.
  return value > 0x7FFF ? static_cast<double>(value) - 0x10000 : static_cast<double>(value);
}

double powerOfTen(std::int64_t power) {
  static constexpr std::array<double, 23> EXACT = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (power >= 0 && power < static_cast<std::int64_t>(EXACT.size())) {
    return EXACT[static_cast<std::size_t>(power)];
  }
  return std::pow(10.0, static_cast<double>(power));
}

double parseDecimalNumber(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  std::int64_t fractionDigits = 0;
  for (; at < text.size() && isDecimalDigit(text[at]); ++at, ++digits) {
    mantissa = mantissa * 10 + static_cast<unsigned>(text[at] - '0');
  }
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && isDecimalDigit(text[at]); ++at, ++digits, ++fractionDigits) {
      mantissa = mantissa * 10 + static_cast<unsigned>(text[at] - '0');
    }
  }
  if (digits == 0 || digits > MAX_DECIMAL_DIGITS) return 0;

  std::int64_t exponent = 0;
  if (at < text.size()) {
    const char letter = upperCaseCp437(text[at]);
    if (letter == 'E' || letter == 'D') {
      ++at;
      bool exponentNegative = false;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        exponentNegative = text[at++] == '-';
      }
      std::size_t exponentDigits = 0;
      for (; at < text.size() && isDecimalDigit(text[at]); ++at, ++exponentDigits) {
        // Past any power that counts; held there so that a long exponent cannot overflow.
        exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 100'000);
      }
      if (exponentDigits == 0) return 0;  // "5E" is no number
      if (exponentNegative) exponent = -exponent;
    }
  }

  const std::int64_t power = exponent - fractionDigits;
  // A power below the range leaves a value too close to zero to tell from it; one above leaves
  // a value too large for any 16 bits, unless there is nothing to multiply.
  if (power < -MAX_DECIMAL_POWER || (power > MAX_DECIMAL_POWER && mantissa == 0)) return 0;
  if (power > MAX_DECIMAL_POWER) return negative ? -TOO_LARGE : TOO_LARGE;
  const auto whole = static_cast<double>(mantissa);
  // Dividing by an exact power keeps 2.5 exactly 2.5.
  const double value = power >= 0 ? whole * powerOfTen(power) : whole / powerOfTen(-power);
  return negative ? -value : value;
}

std::size_t leadingBlanks(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n'))
    ++at;
  return at;
}

}  // namespace

double parseNumber(std::string_view text) {
  const std::size_t at = leadingBlanks(text);
  if (at < text.size() && text[at] == '&') return parseBasedNumber(text.substr(at + 1));
  return parseDecimalNumber(text.substr(at));
}

bool holdsNumber(std::string_view text) {
  std::size_t at = leadingBlanks(text);
  if (at < text.size() && text[at] == '&') {
    ++at;
    unsigned base = 8;
    if (at < text.size()) {
      const char letter = upperCaseCp437(text[at]);
      if (letter == 'H') base = 16, ++at;
      if (letter == 'O' || letter == 'Q') ++at;
      if (letter == 'B') base = 2, ++at;
    }
    return at < text.size() && digitValue(text[at]) < base;
  }
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at < text.size() && text[at] == '.') ++at;
  return at < text.size() && isDecimalDigit(text[at]);
}

std::int16_t roundToInt16(double value) {
  // The default rounding mode goes to the nearest integer and breaks ties to the even one.
  const double rounded = std::nearbyint(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) {
    throw RunError{ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_NUMBER};
  }
  return static_cast<std::int16_t>(rounded);
}

}  // namespace tolbrix
