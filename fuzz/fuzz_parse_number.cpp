// Reading numbers and storing them into 16 bits.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "packet/parse_number.h"
#include "run_error.h"

using namespace tolbrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double value = parseNumber(text);
  FUZZ_CHECK(!std::isnan(value));
  // Without a decimal digit only the &H, &O and &B forms give a number.
  if (text.find_first_of("0123456789&") == std::string::npos) FUZZ_CHECK(value == 0);
  // Leading blanks, tabs and line feeds change nothing.
  FUZZ_CHECK(parseNumber(" \t\n" + text) == value);
  try {
    const std::int16_t stored = roundToInt16(value);
    FUZZ_CHECK(std::fabs(value - stored) <= 0.5);
    // A half goes to the even integer.
    if (std::fabs(value - stored) == 0.5) FUZZ_CHECK(stored % 2 == 0);
  } catch (const RunError& failure) {
    FUZZ_CHECK(failure.number == ErrorNumber::OVERFLOW_16_BIT);
    FUZZ_CHECK(failure.location == Location::CONFERENCE_NUMBER);
    FUZZ_CHECK(!(value >= -32768.5 && value < 32767.5));
  }
  return 0;
}
