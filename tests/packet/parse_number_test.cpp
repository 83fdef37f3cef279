/*
 * Runs tables of inputs through the number reader, its digit check and the rounding to 16 bits.
 * The reader gives 0 both for text without a number and for some numbers it rejects, so the digit
 * check has its own table. Each row is traced, so a failure names its input.
 */
#include "packet/parse_number.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/printers.h"

namespace tolbrix {
namespace {

TEST(ParseNumber, ReadsTheNumberAtTheFront) {
  struct Row {
    std::string text;
    double value;
  };
  // A number may have 18 digits, leading zeros and decimals included; with 19 it gives 0. An
  // exponent mark without digits also gives 0, while other trailing text just ends the number.
  // Values behind & wrap at 16 bits: &HFFFF is 65535 - 65536 = -1, and &H10000 gives infinity.
  const Row rows[] = {
      {"12", 12},
      {" 7", 7},
      {"\t\n 7", 7},
      {"ABC", 0},
      {"", 0},
      {"-3", -3},
      {"+4", 4},
      {"2.5", 2.5},
      {".5", 0.5},
      {"5.", 5},
      {"-", 0},
      {".", 0},
      {"12ABC", 12},
      {"1 2", 1},
      {"- 1", 0},
      {"1E2", 100},
      {"1e2", 100},
      {"1D2", 100},
      {"2.5E1", 25},
      {"1E+2", 100},
      {"1E-2", 0.01},
      {"5E", 0},
      {"5E+", 0},
      {"5EX", 0},
      {"1E999", INFINITY},
      {"1E306", 1e306},
      {"1E307", INFINITY},
      {"-1E307", -INFINITY},
      {"0E307", 0},
      {"1E-306", 1e-306},
      {"1E-307", 0},
      {"12E305", 12e305},
      {"&H10", 16},
      {"&h1f", 31},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", INFINITY},
      {"&O200000", INFINITY},
      {"&O17", 15},
      {"&Q17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&B101", 5},
      {"&B102", 2},
      {"&H", 0},
      {"&", 0},
      {"&X1", 0},
      {"&HG", 0},
      {"000000000000000001", 1},
      {"123456789012345678", 123456789012345678.0},
      {"1234567890123456789", 0},
      {"0000000000000000001", 0},
      {"1." + std::string(18, '0'), 0},
      {"1E99999999999999999999", INFINITY},
      {"1E-99999999999999999999", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_DOUBLE_EQ(parseNumber(row.text), row.value);
  }
}

TEST(HoldsNumber, FindsDigitsInEveryFormThatParseNumberReads) {
  struct Row {
    std::string text;
    bool holds;
  };
  // Digits decide, not the value: "5E" holds a number though parseNumber gives 0 for it. "&8" does
  // not, as 8 is no octal digit.
  const Row rows[] = {
      {"12", true},      {" 7", true},    {"\t\n-3", true}, {"+4", true},    {".5", true},
      {"5.", true},      {"12ABC", true}, {"5E", true},     {"1E999", true}, {"&H10", true},
      {"&h1f", true},    {"&O17", true},  {"&Q17", true},   {"&17", true},   {"&B101", true},
      {"&H10000", true}, {"", false},     {"TWO", false},   {"#2", false},   {"-", false},
      {".", false},      {"- 1", false},  {"+.", false},    {"&", false},    {"&H", false},
      {"&HG", false},    {"&X1", false},  {"&8", false},    {"&B2", false},  {"  ", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(holdsNumber(row.text), row.holds);
  }
}

TEST(RoundToInt16, HalvesGoToTheEvenInteger) {
  struct Row {
    double value;
    std::int16_t rounded;
  };
  // -32768.5 still fits, because the tie goes to the even -32768.
  const Row rows[] = {{2.5, 2},    {3.5, 4},         {-2.5, -2},         {2.4999, 2},
                      {2.5001, 3}, {32767.4, 32767}, {-32768.5, -32768}, {0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(roundToInt16(row.value), row.rounded);
  }
}

TEST(RoundToInt16, OutsideSixteenBitsIsError6) {
  // The limit applies after rounding: 32767.5 ties to 32768 and fails. NaN has a row because it
  // compares false with both limits.
  for (const double value :
       {32767.5, 32768.0, -32768.6, 70000.0, 1e300, std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(test::failureOf([&] { roundToInt16(value); }),
              (RunError{ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_NUMBER}));
  }
}

}  // namespace
}  // namespace tolbrix
