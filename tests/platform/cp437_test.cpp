#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace tolbrix {
namespace {

TEST(UpperCaseCp437, MapsLettersAndSevenAccentedLettersOnly) {
  struct Row {
    unsigned char in, out;
  };
  const Row rows[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'0', '0'},   {'{', '{'},
      {'`', '`'},   {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
      {0x87, 0x80}, {0x94, 0x99}, {0xA4, 0xA5}, {0x85, 0x85}, {0x8A, 0x8A},
      {0xA0, 0xA0}, {0x9A, 0x9A}, {0xE3, 0xE3}, {0x00, 0x00}, {0xFF, 0xFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.in));
    const std::string in(1, static_cast<char>(row.in));
    EXPECT_EQ(upperCaseCp437(in), std::string(1, static_cast<char>(row.out)));
  }
}

TEST(UpperCaseCp437, KeepsLength) {
  EXPECT_EQ(upperCaseCp437(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(Utf8ToCp437, TranslatesThroughTheIbmTable) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string cp437;
  };
  const Row rows[] = {
      {"ascii", "New files", "New files"},
      {"a umlaut", "\xC3\xA4rger", "\x84rger"},
      {"box corner", "\xE2\x94\x8C", "\xDA"},
      {"black square", "\xE2\x96\xA0", "\xFE"},
      {"no-break space", "\xC2\xA0", "\xFF"},
      {"euro sign has no counterpart", "\xE2\x82\xAC", "?"},
      {"emoji has no counterpart", "\xF0\x9F\x98\x80", "?"},
      {"latin-1 byte is not utf-8", "\xE4", "\xE4"},
      {"stray continuation byte", "a\x80z", "a\x80z"},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"cut-off sequence", "\xE2\x94", "\xE2\x94"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utf8ToCp437(row.utf8), row.cp437);
  }
}

TEST(Cp437ToUtf8, RoundTripsEveryHighByte) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string cp437(1, static_cast<char>(byte));
    EXPECT_EQ(utf8ToCp437(cp437ToUtf8(cp437)), cp437);
  }
}

TEST(Cp437GlyphsToUtf8, ShowsControlBytesAsGlyphs) {
  EXPECT_EQ(cp437GlyphsToUtf8("\x1B[2J"), "\xE2\x86\x90[2J");
  EXPECT_EQ(cp437GlyphsToUtf8(std::string("\x00\x01\x7F", 3)), " \xE2\x98\xBA\xE2\x8C\x82");
  EXPECT_EQ(cp437GlyphsToUtf8("\xFE"), "\xE2\x96\xA0");
}

}  // namespace
}  // namespace tolbrix
