#include "platform/cp437_single_byte.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolbrix {
namespace {

std::string convert(ByteConverter& converter, std::string_view bytes) {
  std::string out(ByteConverter::roomFor(bytes.size()), '\0');
  out.resize(converter.convert(bytes, out.data()));
  return out;
}

TEST(ByteConverter, GivesEachByteItsCharactersForm) {
  struct Row {
    unsigned char byte;
    std::string windows1252;
    std::string latin1;  // 0x80 to 0x9F are the C1 controls, which have no form
  };
  const Row rows[] = {
      {'A', "A", "A"},
      {'\t', "\t", "\t"},
      {0x00, std::string(1, '\0'), std::string(1, '\0')},
      {0x7F, "\x7F", "\x7F"},
      {0x80, "EUR", "?"},      // euro sign
      {0x81, "?", "?"},        // undefined
      {0x82, "'", "?"},        // single low quote
      {0x83, "\x9F", "?"},     // f with hook, which code page 437 has
      {0x84, "\"", "?"},       // double low quote
      {0x85, "...", "?"},      // ellipsis
      {0x86, "?", "?"},        // dagger
      {0x87, "?", "?"},        // double dagger
      {0x88, "?", "?"},        // circumflex
      {0x89, "?", "?"},        // per mille
      {0x8A, "?", "?"},        // S with caron
      {0x8B, "?", "?"},        // single left angle quote
      {0x8C, "?", "?"},        // OE
      {0x8D, "?", "?"},        // undefined
      {0x8E, "?", "?"},        // Z with caron
      {0x8F, "?", "?"},        // undefined
      {0x90, "?", "?"},        // undefined
      {0x91, "'", "?"},        // left single quote
      {0x92, "'", "?"},        // right single quote
      {0x93, "\"", "?"},       // left double quote
      {0x94, "\"", "?"},       // right double quote
      {0x95, "\xF9", "?"},     // bullet
      {0x96, "-", "?"},        // en dash
      {0x97, "-", "?"},        // em dash
      {0x98, "?", "?"},        // small tilde
      {0x99, "TM", "?"},       // trade mark
      {0x9A, "?", "?"},        // s with caron
      {0x9B, "?", "?"},        // single right angle quote
      {0x9C, "?", "?"},        // oe
      {0x9D, "?", "?"},        // undefined
      {0x9E, "?", "?"},        // z with caron
      {0x9F, "?", "?"},        // Y with diaeresis
      {0xA0, "\xFF", "\xFF"},  // no-break space
      {0xA4, "?", "?"},        // currency sign
      {0xA9, "(C)", "(C)"},    // copyright
      {0xB0, "\xF8", "\xF8"},  // degree
      {0xC9, "\x90", "\x90"},  // E acute
      {0xDF, "\xE1", "\xE1"},  // sharp s
      {0xE3, "?", "?"},        // a with tilde: never 0xE3, the line end of a packet
      {0xE9, "\x82", "\x82"},  // e acute
      {0xFF, "\x98", "\x98"},  // y with diaeresis
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << static_cast<int>(row.byte));
    const std::string byte(1, static_cast<char>(row.byte));
    for (const auto& [encoding, expected] : {std::pair{ByteEncoding::WINDOWS_1252, row.windows1252},
                                             std::pair{ByteEncoding::LATIN_1, row.latin1}}) {
      SCOPED_TRACE(encoding == ByteEncoding::LATIN_1 ? "latin-1" : "windows-1252");
      ByteConverter converter(encoding);
      EXPECT_EQ(convert(converter, byte), expected);
      EXPECT_EQ(converter.unmapped().count, expected == "?" ? 1U : 0U);
    }
  }
}

TEST(ByteConverter, NamesTheFirstQuestionMarkWhereItStandsAcrossPieces) {
  struct Row {
    const char* name;
    ByteEncoding encoding;
    std::vector<std::string> pieces;
    std::string converted;
    std::uint64_t count;
    std::uint64_t firstOffset;
    Unmapped firstKind;
    char32_t first;
  };
  using enum ByteEncoding;
  const Row rows[] = {
      {"an undefined byte, behind spelled-out forms",
       WINDOWS_1252,
       {"\x80 caf\xE9", "\x81\x8A"},
       "EUR caf\x82??",
       2,
       8,
       Unmapped::UNDEFINED_BYTE,
       0x81},
      {"a character without a form",
       WINDOWS_1252,
       {"\x8A", "\x81"},
       "??",
       2,
       0,
       Unmapped::CHARACTER,
       0x160},
      {"a C1 control", LATIN_1, {"ok", "\x85"}, "ok?", 1, 2, Unmapped::CHARACTER, 0x85},
      {"spelled out, which is no question mark",
       LATIN_1,
       {"\xA9", "\xAE"},
       "(C)(R)",
       0,
       UnmappedCharacters::NONE,
       Unmapped::CHARACTER,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ByteConverter converter(row.encoding);
    std::string converted;
    for (const std::string& piece : row.pieces)
      converted += convert(converter, piece);
    EXPECT_EQ(converted, row.converted);
    EXPECT_EQ(converter.unmapped().count, row.count);
    EXPECT_EQ(converter.unmapped().firstOffset, row.firstOffset);
    EXPECT_EQ(converter.unmapped().firstKind, row.firstKind);
    EXPECT_EQ(static_cast<std::uint32_t>(converter.unmapped().first),
              static_cast<std::uint32_t>(row.first));
  }
}

}  // namespace
}  // namespace tolbrix
