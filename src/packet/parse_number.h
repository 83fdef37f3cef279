// Numbers read from text in the forms a QWK reply tool has always taken on its command line
// (decimal with a fraction or an exponent, &H, &O and &B), and stored into 16 bits.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolbrix {

// Reads a number from the front of a text: decimal with an optional point and exponent, or &H,
// &O and &B forms of 16 bits. Never fails: a text without a number gives 0, and one too large
// for any 16 bits (an &H form past &HFFFF, a power of ten above 306) gives an infinity, which
// roundToInt16 then refuses.
double parseNumber(std::string_view text);

// True when parseNumber finds digits to read at the front of the text, in any of its forms;
// false for a text such as "TWO" or "#2", of which it makes 0.
bool holdsNumber(std::string_view text);

// The nearest integer, halves to the even one; fails with error 6 outside 16 bits.
std::int16_t roundToInt16(double value);

}  // namespace tolbrix
