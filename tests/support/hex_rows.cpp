/*
 * Formats bytes as text, sixteen to a row behind a six-digit hex offset.
 */
#include "support/hex_rows.h"

#include <cstdio>

namespace tolbrix::test {

std::string hexRows(std::string_view bytes) {
  constexpr std::size_t ROW = 16;
  std::string rows;
  char cell[32];
  for (std::size_t at = 0; at < bytes.size(); at += ROW) {
    std::snprintf(cell, sizeof cell, "%06zx:", at);
    rows += cell;
    for (std::size_t i = at; i < at + ROW && i < bytes.size(); ++i) {
      // Without the cast, a signed char of 0xE3 would print as ffffffe3.
      std::snprintf(cell, sizeof cell, " %02x", static_cast<unsigned char>(bytes[i]));
      rows += cell;
    }
    rows += '\n';
  }
  return rows;
}

}  // namespace tolbrix::test
