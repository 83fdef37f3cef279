/*
 * Builds one sentence from the count and the first case of an UnmappedReport, whose kind decides
 * how its value is shown; tellUnmapped passes that sentence to the console.
 */
#include "driver/unmapped_note.h"

#include <cstdio>

namespace tolbrix {
namespace {

// `digits` is a least width, filled with zeros: 0xE9 at 4 gives "00E9", while 0x1F600 keeps all
// five digits.
std::string hexadecimal(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string whatItWas(const UnmappedReport& unmapped) {
  const auto value = static_cast<unsigned>(unmapped.first);
  switch (unmapped.firstKind) {
    case Unmapped::CHARACTER:
      return "U+" + hexadecimal(value, 4);
    case Unmapped::BYTE:
      return "byte 0x" + hexadecimal(value, 2) + ", not UTF-8";
    case Unmapped::UNDEFINED_BYTE:
      return "byte 0x" + hexadecimal(value, 2) + ", undefined in Windows-1252";
  }
  // Reached only when firstKind holds none of the values above; the note then ends its place with
  // nothing after the line number.
  return {};
}

}  // namespace

std::string unmappedNote(const UnmappedReport& unmapped) {
  const std::string where =
      "line " + std::to_string(unmapped.firstLine) + ", " + whatItWas(unmapped);
  if (unmapped.count == 1)
    return "1 character has no code page 437 form and became \"?\" (" + where + ")";
  return std::to_string(unmapped.count) +
         " characters have no code page 437 form and became \"?\" (the first: " + where + ")";
}

void tellUnmapped(Console& console, const UnmappedReport& unmapped) {
  if (unmapped.count == 0) return;
  console.write(unmappedNote(unmapped));
  console.newLine();
}

}  // namespace tolbrix
