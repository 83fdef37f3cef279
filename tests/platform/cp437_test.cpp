#include "platform/cp437.h"

#include <optional>
#include <vector>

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

struct Conversion {
  const char* name;
  std::string utf8;
  std::string cp437;
};

// Every row of the table that is not the IBM table itself, and a few of that.
const Conversion TABLE_ROWS[] = {
    {"ascii", "New files", "New files"},
    {"a umlaut", "\xC3\xA4rger", "\x84rger"},
    {"box corner", "\xE2\x94\x8C", "\xDA"},
    {"black square", "\xE2\x96\xA0", "\xFE"},
    {"no-break space", "\xC2\xA0", "\xFF"},
    {"left single quote", "\xE2\x80\x98", "'"},
    {"right single quote", "\xE2\x80\x99", "'"},
    {"single low quote", "\xE2\x80\x9A", "'"},
    {"single reversed quote", "\xE2\x80\x9B", "'"},
    {"prime", "\xE2\x80\xB2", "'"},
    {"left double quote", "\xE2\x80\x9C", "\""},
    {"right double quote", "\xE2\x80\x9D", "\""},
    {"double low quote", "\xE2\x80\x9E", "\""},
    {"double reversed quote", "\xE2\x80\x9F", "\""},
    {"double prime", "\xE2\x80\xB3", "\""},
    {"hyphen", "\xE2\x80\x90", "-"},
    {"non-breaking hyphen", "\xE2\x80\x91", "-"},
    {"figure dash", "\xE2\x80\x92", "-"},
    {"en dash", "\xE2\x80\x93", "-"},
    {"em dash", "\xE2\x80\x94", "-"},
    {"horizontal bar", "\xE2\x80\x95", "-"},
    {"minus sign", "\xE2\x88\x92", "-"},
    {"ellipsis", "\xE2\x80\xA6", "..."},
    {"euro sign", "\xE2\x82\xAC", "EUR"},
    {"trade mark", "\xE2\x84\xA2", "TM"},
    {"copyright", "\xC2\xA9", "(C)"},
    {"registered", "\xC2\xAE", "(R)"},
    {"bullet", "\xE2\x80\xA2", "\xF9"},
    {"byte-order mark dropped", "\xEF\xBB\xBFHi", "Hi"},
    {"combining acute dropped", "cafe\xCC\x81", "cafe"},
    {"last combining mark dropped", "a\xCD\xAF", "a"},
    {"first after the combining marks has no form", "a\xCD\xB0", "a?"},
    {"pi spelled out, never 0xE3", "\xCF\x80", "pi"},
    {"ideographic space has no form", "\xE3\x80\x80", "?"},
    {"snowman has no form", "\xE2\x98\x83", "?"},
    {"emoji has no form", "\xF0\x9F\x98\x80", "?"},
};

TEST(Utf8ToCp437, TranslatesThroughTheOneTable) {
  for (const Conversion& row : TABLE_ROWS) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utf8ToCp437(row.utf8), row.cp437);
  }
}

TEST(Utf8ToCp437, BytesThatAreNotUtf8PassUnchanged) {
  const Conversion rows[] = {
      {"latin-1 byte", "\xE4", "\xE4"},
      {"stray continuation byte", "a\x80z", "a\x80z"},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"overlong three-byte form", "\xE0\x80\xAF", "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"cut-off sequence", "\xE2\x94", "\xE2\x94"},
      {"cut off by a letter", "\xE2\x94z\xC3\xA4", "\xE2\x94z\x84"},
  };
  for (const Conversion& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utf8ToCp437(row.utf8), row.cp437);
  }
}

TEST(Utf8ToCp437, MarksWhatHasNoFormWhenAsked) {
  EXPECT_EQ(utf8ToCp437("?\xE2\x98\x83\xE2\x80\x99\xE4", NoForm::MARK), std::string("?\0'\xE4", 4));
}

TEST(Utf8ToCp437Traced, TellsForEachByteWhereItCameFromAndWhetherItIsItsCharactersOwn) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string cp437;
    std::string exact;  // "1" for a byte that is its character's own, "0" for one that is not
    std::vector<std::size_t> at;
  };
  const Row rows[] = {
      {"ascii and a letter of the table", "A\xC3\xA4!", "A\x84!", "111", {0, 1, 3}},
      {"no-break space", "\xC2\xA0", "\xFF", "1", {0}},
      {"a byte that is not utf-8 stands for itself", "\xE4x", "\xE4x", "11", {0, 1}},
      {"spelled out", "a\xE2\x82\xAC", "aEUR", "1000", {0, 1, 1, 1}},
      {"replaced by one byte of another character",
       "\xE2\x80\x99\xE2\x80\xA2",
       "'\xF9",
       "00",
       {0, 3}},
      {"pi", "\xCF\x80", "pi", "00", {0, 0}},
      {"no form", "\xE2\x98\x83", std::string(1, NO_FORM_MARK), "0", {0}},
      {"a dropped accent marks the bytes on each side of it",
       "cafe\xCC\x81s",
       "cafes",
       "11100",
       {0, 1, 2, 3, 6}},
      {"a dropped mark that stands first marks the byte after it",
       "\xEF\xBB\xBF"
       "ab",
       "ab",
       "01",
       {3, 4}},
      {"two accents",
       "a\xCC\x81\xCC\x81"
       "b",
       "ab",
       "00",
       {0, 5}},
      {"nothing but dropped characters", "\xEF\xBB\xBF", "", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TracedCp437 traced = utf8ToCp437Traced(row.utf8, NoForm::MARK);
    EXPECT_EQ(traced.text, row.cp437);
    EXPECT_EQ(traced.text, utf8ToCp437(row.utf8, NoForm::MARK));
    std::string exact;
    std::vector<std::size_t> at;
    for (const ByteOrigin& origin : traced.origins) {
      exact += origin.exact ? '1' : '0';
      at.push_back(origin.at);
    }
    EXPECT_EQ(exact, row.exact);
    EXPECT_EQ(at, row.at);
  }
}

TEST(Cp437Name, TakesTheCharactersOfTheTableOnly) {
  struct Row {
    std::string utf8;
    std::optional<std::string> cp437;
  };
  const Row rows[] = {
      {"OUR BBS", "OUR BBS"},
      {"B\xC3\x84"
       "D",
       "B\x8E"
       "D"},
      {"\xE4", "\xE4"},
      {"", ""},
      {"\xE2\x82\xAC", std::nullopt},
      {"a\xE2\x80\xA6", std::nullopt},
      {"cafe\xCC\x81", std::nullopt},
      {"\xEF\xBB\xBF", std::nullopt},
      {"\xCF\x80", "\xE3"},
      {"\xE6\x97\xA5", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.utf8);
    EXPECT_EQ(cp437Name(row.utf8), row.cp437);
  }
  EXPECT_EQ(caseBlind("b\xC3\xA4"
                      "d.msg"),
            "B\x8E"
            "D.MSG");
}

TEST(Utf8ToCp437, NoCharacterBecomesTheLineEndOfAPacket) {
  for (char32_t character = 0x80; character <= 0xFFFF; ++character) {
    if (character >= 0xD800 && character <= 0xDFFF) continue;
    std::string utf8;
    if (character < 0x800) {
      utf8 += static_cast<char>(0xC0 | (character >> 6));
    } else {
      utf8 += static_cast<char>(0xE0 | (character >> 12));
      utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (character & 0x3F));
    ASSERT_EQ(utf8ToCp437(utf8).find('\xE3'), std::string::npos)
        << std::hex << static_cast<std::uint32_t>(character);
  }
}

TEST(Cp437ToUtf8, RoundTripsEveryHighByteButPi) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string cp437(1, static_cast<char>(byte));
    EXPECT_EQ(utf8ToCp437(cp437ToUtf8(cp437)), byte == 0xE3 ? "pi" : cp437);
    // A name on the disk comes back whole, pi included.
    EXPECT_EQ(cp437Name(cp437ToUtf8(cp437)), cp437);
  }
}

// The converter of list files, fed in pieces: it gives what utf8ToCp437 gives, but for bytes
// that are not UTF-8, which become "?".
std::string convertInPieces(Utf8Converter& converter, std::string_view utf8, std::size_t piece) {
  std::string cp437;
  for (std::size_t at = 0;; at += piece) {
    const std::string_view part = utf8.substr(std::min(at, utf8.size()), piece);
    const bool last = at + piece >= utf8.size();
    std::string out(Utf8Converter::roomFor(part.size()), '\0');
    out.resize(
        converter.convert(part, out.data(), last ? TextEnd::REACHED : TextEnd::MORE_FOLLOWS));
    cp437 += out;
    if (last) return cp437;
  }
}

TEST(Utf8Converter, GivesTheTableInPiecesOfAnySize) {
  std::string utf8;
  std::string cp437;
  for (const Conversion& row : TABLE_ROWS)
    utf8 += row.utf8, cp437 += row.cp437;
  for (std::size_t piece = 1; piece <= 9; ++piece) {
    SCOPED_TRACE(piece);
    Utf8Converter converter;
    EXPECT_EQ(convertInPieces(converter, utf8, piece), cp437);
    EXPECT_EQ(converter.unmapped().count, 4U);
    EXPECT_EQ(static_cast<std::uint32_t>(converter.unmapped().first), 0x370U);
    EXPECT_EQ(converter.unmapped().firstKind, Unmapped::CHARACTER);
    EXPECT_EQ(converter.unmapped().firstOffset, cp437.find('?'));
  }
}

TEST(Utf8Converter, EachByteThatIsNotUtf8BecomesAQuestionMark) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string cp437;
    std::uint64_t count;
  };
  const Row rows[] = {
      {"latin-1 byte", "caf\xE9!", "caf?!", 1},
      {"stray continuation bytes", "a\x80\xBFz", "a??z", 2},
      {"overlong slash", "\xC0\xAF", "??", 2},
      {"surrogate", "\xED\xA0\x80", "???", 3},
      {"broken by a letter", "\xE2\x94z", "??z", 2},
      {"cut off at the end of the text", "ab\xF0\x9F\x98", "ab???", 3},
  };
  for (const Row& row : rows) {
    for (std::size_t piece : {1, 2, 64}) {
      SCOPED_TRACE(row.name + std::string(" in pieces of ") + std::to_string(piece));
      Utf8Converter converter;
      EXPECT_EQ(convertInPieces(converter, row.utf8, piece), row.cp437);
      EXPECT_EQ(converter.unmapped().count, row.count);
      EXPECT_EQ(converter.unmapped().firstKind, Unmapped::BYTE);
      EXPECT_EQ(static_cast<std::uint32_t>(converter.unmapped().first),
                static_cast<unsigned char>(row.utf8[row.cp437.find('?')]));
    }
  }
}

TEST(Utf8Converter, WritesNoMoreThanItsRoom) {
  const std::string copyrights = "\xC2\xA9\xC2\xA9\xC2\xA9\xC2\xA9\xC2\xA9";  // "(C)" for each
  struct Row {
    const char* name;
    std::string held;  // the end of the piece before, held back
    std::string piece;
    std::string cp437;
  };
  const Row rows[] = {
      {"three bytes for two", "", copyrights, "(C)(C)(C)(C)(C)"},
      {"an odd piece", "", copyrights + "\xC2", "(C)(C)(C)(C)(C)?"},
      {"a held character finished", "\xE2\x80", "\xA6" + copyrights, "...(C)(C)(C)(C)(C)"},
      {"three held bytes that are no character", "\xF0\x9F\x98", "A", "???A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Utf8Converter converter;
    std::vector<char> out(Utf8Converter::roomFor(row.held.size()));
    ASSERT_EQ(converter.convert(row.held, out.data(), TextEnd::MORE_FOLLOWS), 0U);
    // Exactly the room, so that the sanitizer sees a byte written past it.
    out.assign(Utf8Converter::roomFor(row.piece.size()), '\0');
    const std::size_t written = converter.convert(row.piece, out.data(), TextEnd::REACHED);
    EXPECT_EQ(std::string(out.data(), written), row.cp437);
  }
}

TEST(Cp437GlyphsToUtf8, ShowsControlBytesAsGlyphs) {
  EXPECT_EQ(cp437GlyphsToUtf8("\x1B[2J"), "\xE2\x86\x90[2J");
  EXPECT_EQ(cp437GlyphsToUtf8(std::string("\x00\x01\x7F", 3)), " \xE2\x98\xBA\xE2\x8C\x82");
  EXPECT_EQ(cp437GlyphsToUtf8("\xFE"), "\xE2\x96\xA0");
}

}  // namespace
}  // namespace tolbrix
