#include "platform/cp437_single_byte.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/cp437_map.h"

namespace tolbrix {
namespace {

using namespace cp437_map;

// Stands in the table for a byte that is no character.
constexpr char32_t UNDEFINED = 0xFFFFFFFF;

// The characters of Windows-1252 at 0x80 to 0x9F, where Latin-1 has its C1 controls.
constexpr std::array<char32_t, 32> WINDOWS_1252_HIGH_CONTROLS = {
    U'\u20AC', UNDEFINED, U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
    U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', UNDEFINED, U'\u017D', UNDEFINED,
    UNDEFINED, U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
    U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', UNDEFINED, U'\u017E', U'\u0178',
};

// A byte's character and its code page 437 form, with room to be written three bytes at once.
struct ByteForm {
  char32_t character = 0;
  std::array<char, 3> bytes{};
  std::size_t size = 0;  // 0 for a byte whose character has no form, or that is none
};
using ByteTable = std::array<ByteForm, 256>;

constexpr ByteTable tableOf(ByteEncoding encoding) {
  ByteTable table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    ByteForm& entry = table[byte];
    entry.character = static_cast<char32_t>(byte);
    if (encoding == ByteEncoding::WINDOWS_1252 && byte >= 0x80 && byte < 0xA0)
      entry.character = WINDOWS_1252_HIGH_CONTROLS[byte - 0x80];
    if (entry.character < 0x80) {
      entry.bytes[0] = static_cast<char>(byte);
      entry.size = 1;
    } else if (entry.character != UNDEFINED) {
      const std::optional<std::string_view> form = formOf(entry.character);
      if (form) std::copy(form->begin(), form->end(), entry.bytes.begin());
      entry.size = form ? form->size() : 0;
    }
  }
  return table;
}

constexpr ByteTable WINDOWS_1252_TABLE = tableOf(ByteEncoding::WINDOWS_1252);
constexpr ByteTable LATIN_1_TABLE = tableOf(ByteEncoding::LATIN_1);

// A size of 0 stands for no form, so no character of either encoding may be one that is dropped
// (a form longer than its three bytes the compiler refuses as it builds the table).
constexpr bool dropsNoCharacter(const ByteTable& table) {
  return std::none_of(table.begin(), table.end(), [](const ByteForm& entry) {
    return entry.character >= 0x80 && entry.character != UNDEFINED &&
           formOf(entry.character) == std::string_view();
  });
}
static_assert(dropsNoCharacter(WINDOWS_1252_TABLE) && dropsNoCharacter(LATIN_1_TABLE));

const ByteTable& tableFor(ByteEncoding encoding) {
  switch (encoding) {
    case ByteEncoding::WINDOWS_1252:
      return WINDOWS_1252_TABLE;
    case ByteEncoding::LATIN_1:
      return LATIN_1_TABLE;
  }
  return LATIN_1_TABLE;
}

}  // namespace

ByteConverter::ByteConverter(ByteEncoding encoding) : encoding_(encoding) {}

std::size_t ByteConverter::convert(std::string_view bytes, char* out) {
  const ByteTable& table = tableFor(encoding_);
  char* put = out;
  for (const char byte : bytes) {
    const ByteForm& form = table[static_cast<unsigned char>(byte)];
    if (form.size > 0) {
      std::copy(form.bytes.begin(), form.bytes.end(), put);
      put += form.size;
      continue;
    }
    if (unmapped_.count++ == 0) {
      unmapped_.firstOffset = written_ + static_cast<std::uint64_t>(put - out);
      const bool undefined = form.character == UNDEFINED;
      unmapped_.firstKind = undefined ? Unmapped::UNDEFINED_BYTE : Unmapped::CHARACTER;
      unmapped_.first = undefined ? static_cast<unsigned char>(byte) : form.character;
    }
    *put++ = NO_FORM;
  }
  const auto count = static_cast<std::size_t>(put - out);
  written_ += count;
  return count;
}

}  // namespace tolbrix
