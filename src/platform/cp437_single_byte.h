// Windows-1252 and Latin-1 brought into code page 437, byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cp437.h"

namespace tolbrix {

// The encodings of one byte for each character that a list file may be written in.
enum class ByteEncoding {
  WINDOWS_1252,  // what Windows editors write: Latin-1 but for 0x80 to 0x9F
  LATIN_1,       // ISO-8859-1: each byte is the character U+0000 to U+00FF of its value
};

// Brings text of a byte encoding into code page 437 by the table of utf8ToCp437, so that a file
// reads the same whether it was saved as UTF-8 or not: each byte is its character, which becomes
// its code page 437 byte, is spelled out ("EUR", "...") or, having no form, becomes "?". The five
// bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for no character
// and become "?" too. No byte is held between pieces, and converted text never holds 0xE3, since
// neither encoding holds pi.
class ByteConverter {
 public:
  explicit ByteConverter(ByteEncoding encoding);

  // The most bytes that convert writes for a piece of `size` bytes: "EUR" and "..." take three.
  static constexpr std::size_t roomFor(std::size_t size) { return 3 * size; }

  // Converts `bytes` into `out`, which has room for roomFor(bytes.size()) bytes, and gives the
  // number of bytes written.
  std::size_t convert(std::string_view bytes, char* out);

  const UnmappedCharacters& unmapped() const { return unmapped_; }

 private:
  ByteEncoding encoding_;
  std::uint64_t written_ = 0;  // bytes written by earlier calls
  UnmappedCharacters unmapped_;
};

}  // namespace tolbrix
