#include "platform/cp437.h"

#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_bytes.h"

namespace tolbrix {

void PrintTo(ConversionPath path, std::ostream* out) {
  switch (path) {
    case ConversionPath::PLAIN:
      *out << "Plain";
      return;
    case ConversionPath::SSSE3:
      *out << "Ssse3";
      return;
  }
}

namespace {

using test::utf8Of;

TEST(UpperCaseCp437, MapsLettersAndSevenAccentedLettersOnly) {
  struct Row {
    unsigned char in, out;
  };
  // The characters next to a and z in ASCII, the backquote and the brace, catch a range that is
  // one too wide. 0x85, 0x8A and 0xA0 are accented small letters too, but the code page has no
  // capitals for them, so they stay.
  const Row rows[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'0', '0'},   {'{', '{'},
      {'`', '`'},   {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
      {0x87, 0x80}, {0x94, 0x99}, {0xA4, 0xA5}, {0x85, 0x85}, {0x8A, 0x8A},
      {0xA0, 0xA0}, {0x9A, 0x9A}, {0xE3, 0xE3}, {0x00, 0x00}, {0xFF, 0xFF},
  };
  for (const Row& row : rows) {
    // As an int the byte is printed as a number; many of these values are no printable character.
    SCOPED_TRACE(static_cast<int>(row.in));
    const std::string in(1, static_cast<char>(row.in));
    EXPECT_EQ(upperCaseCp437(in), std::string(1, static_cast<char>(row.out)));
  }
}

TEST(UpperCaseCp437, KeepsLength) {
  // The explicit length of 3 carries the NUL into the string, where a bare literal would end at
  // it. The NUL must neither end the conversion nor get lost.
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
  // A broken sequence must not spoil what follows it. In the last row E2 94 waits for a third
  // byte, the z ends it, both bytes pass as they are, and C3 A4 behind the z still becomes 84.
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
  // With MARK a character without a form becomes a NUL, so it can be told from a question mark
  // that stood in the text. The curly quote has a replacement and the stray E4 passes unchanged,
  // so neither is marked. The length of 4 is needed because the expected text holds that NUL.
  EXPECT_EQ(utf8ToCp437("?\xE2\x98\x83\xE2\x80\x99\xE4", NoForm::MARK), std::string("?\0'\xE4", 4));
}

TEST(Utf8ToCp437Traced, TellsForEachByteWhereItCameFromAndWhetherItIsItsCharactersOwn) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string cp437;
    std::string exact;  // "1" for a byte that is its character's own, "0" for one that is not
    // For each output byte, the offset in the UTF-8 text at which its character begins. In "A", C3
    // A4, "!" the last offset is 3, because the letter before it took two bytes. A spelled-out
    // form repeats its offset: the three letters of EUR all have 1.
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
    // Tracing must not change the conversion, or the origins would not fit the text that the
    // untraced function gives.
    EXPECT_EQ(traced.text, utf8ToCp437(row.utf8, NoForm::MARK));
    std::string exact;
    std::vector<std::size_t> at;
    for (const ByteOrigin& origin : traced.origins) {
      exact += origin.exact ? '1' : '0';
      at.push_back(origin.at);
    }
    // Each expected string has one digit for each output byte, so this comparison also catches an
    // origin too many or too few.
    EXPECT_EQ(exact, row.exact);
    EXPECT_EQ(at, row.at);
  }
}

TEST(Cp437Name, TakesTheCharactersOfTheTableOnly) {
  struct Row {
    std::string utf8;
    std::optional<std::string> cp437;
  };
  // Where utf8ToCp437 would spell a character out, drop it or put "?" for it, a name is refused
  // with nullopt, since it could not be turned back into what it was. Pi is taken as its own byte
  // E3 here, though utf8ToCp437 writes "pi". A byte that is not UTF-8 passes as it is.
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
  // The name is converted first and upper-cased after that: C3 A4 gives 84, whose capital is 8E.
  // The literals are split because d is a hexadecimal digit and would otherwise become part of the
  // escape before it.
  EXPECT_EQ(caseBlind("b\xC3\xA4"
                      "d.msg"),
            "B\x8E"
            "D.MSG");
}

TEST(Utf8ToCp437, NoCharacterBecomesTheLineEndOfAPacket) {
  // The characters from U+3000 to U+3FFF have E3 as their own lead byte in UTF-8, so one of them
  // copied through unchanged would be caught as well as a translation to pi.
  for (char32_t character = 0x80; character <= 0xFFFF; ++character) {
    // Surrogates have no valid UTF-8 form; how their bytes pass is the matter of another test.
    if (character >= 0xD800 && character <= 0xDFFF) continue;
    std::string utf8;
    // The encoding is done by hand, in two bytes below 0x800 and in three from there on. Pi,
    // U+03C0, gives C0 | 0F = CF as its lead and 80 as its continuation.
    if (character < 0x800) {
      utf8 += static_cast<char>(0xC0 | (character >> 6));
    } else {
      utf8 += static_cast<char>(0xE0 | (character >> 12));
      utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (character & 0x3F));
    // An assertion that stops at the first failure, as a broken rule could otherwise report
    // thousands of characters.
    ASSERT_EQ(utf8ToCp437(utf8).find('\xE3'), std::string::npos)
        << std::hex << static_cast<std::uint32_t>(character);
  }
}

// The IBM table's 128 characters, 23 spelled out, the byte-order mark and the 112 combining
// accents: every other character below U+10000 has no form.
TEST(Utf8ToCp437, OnlyTheCharactersOfTheTableHaveAForm) {
  std::size_t withForm = 0;
  for (char32_t character = 0x80; character <= 0xFFFF; ++character) {
    if (character >= 0xD800 && character <= 0xDFFF) continue;
    if (utf8ToCp437(test::utf8Of(character)) != "?") ++withForm;
  }
  EXPECT_EQ(withForm, 128U + 23U + 1U + 112U);
}

TEST(Cp437ToUtf8, RoundTripsEveryHighByteButPi) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string cp437(1, static_cast<char>(byte));
    // utf8ToCp437 never gives byte E3, so pi comes back as two letters and is the one high byte
    // that does not survive the round trip.
    EXPECT_EQ(utf8ToCp437(cp437ToUtf8(cp437)), byte == 0xE3 ? "pi" : cp437);
    // A name on the disk comes back whole, pi included.
    EXPECT_EQ(cp437Name(cp437ToUtf8(cp437)), cp437);
  }
}

// The converter of list files, fed in pieces: it gives what utf8ToCp437 gives, but for bytes
// that are not UTF-8, which become "?".
std::string convertInPieces(Utf8Converter& converter, std::string_view utf8, std::size_t piece) {
  std::string cp437;
  // The end is tested inside the loop, so that even an empty text gets one call that says the text
  // has ended.
  for (std::size_t at = 0;; at += piece) {
    const std::string_view part = utf8.substr(std::min(at, utf8.size()), piece);
    // The last piece has to be announced: bytes held back for a character that never gets finished
    // come out as "?" on that call.
    const bool last = at + piece >= utf8.size();
    // The room is reckoned from this piece alone, though bytes held back from the piece before may
    // come out with it. roomFor has to allow for them.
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
  // Pieces of one byte cut every character of several bytes at each of its places; the longer ones
  // also mix whole and cut characters in one call.
  for (std::size_t piece = 1; piece <= 9; ++piece) {
    SCOPED_TRACE(piece);
    Utf8Converter converter;
    EXPECT_EQ(convertInPieces(converter, utf8, piece), cp437);
    // Four rows of TABLE_ROWS hold a character without a form, and the first of them is U+0370,
    // written CD B0. A row added there that gives "?" changes the count, and one placed before
    // that row changes the first as well.
    EXPECT_EQ(converter.unmapped().count, 4U);
    EXPECT_EQ(static_cast<std::uint32_t>(converter.unmapped().first), 0x370U);
    EXPECT_EQ(converter.unmapped().firstKind, Unmapped::CHARACTER);
    // The offset counts bytes of the output, not of the UTF-8 text, so it points straight at the
    // "?" in what was written.
    EXPECT_EQ(converter.unmapped().firstOffset, cp437.find('?'));
  }
}

TEST(Utf8Converter, EachByteThatIsNotUtf8BecomesAQuestionMark) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string cp437;
    // Bytes are counted here, not sequences: the three bytes of one encoded surrogate count as 3.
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
      // The text before the first bad byte is ASCII in each row, so the place of the first "?" in
      // the output is also the place of that byte in the input. The cast to unsigned char keeps a
      // value such as E9 from turning negative and widening to a huge number.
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
    // Held bytes must not be written yet. Were some to come out here, the second call would no
    // longer have to fit them into the room of its own piece.
    ASSERT_EQ(converter.convert(row.held, out.data(), TextEnd::MORE_FOLLOWS), 0U);
    // Exactly the room, so that the sanitizer sees a byte written past it.
    out.assign(Utf8Converter::roomFor(row.piece.size()), '\0');
    const std::size_t written = converter.convert(row.piece, out.data(), TextEnd::REACHED);
    EXPECT_EQ(std::string(out.data(), written), row.cp437);
  }
}

// What a conversion gives: the bytes and the account of what became "?".
struct Converted {
  std::string cp437;
  UnmappedCharacters unmapped;
};

// Converts `utf8` in pieces of the sizes given, the last repeated to the end.
Converted convertOnPath(ConversionPath path, std::string_view utf8,
                        const std::vector<std::size_t>& pieces) {
  Utf8Converter converter(path);
  Converted converted;
  std::size_t at = 0;
  for (std::size_t i = 0;; ++i) {
    // The index stops at the last size and the size at what is left: {1, 5} cuts eight bytes into
    // 1, 5 and 2. The list must not be empty, and its last size must not be 0, or the loop would
    // never reach the end of a longer text.
    const std::size_t size = std::min(pieces[std::min(i, pieces.size() - 1)], utf8.size() - at);
    // An empty text ends on the first pass, after one call with REACHED.
    const bool last = at + size == utf8.size();
    // Exactly the room, so that the sanitizer sees a byte written past it.
    std::vector<char> out(Utf8Converter::roomFor(size));
    const std::size_t written = converter.convert(utf8.substr(at, size), out.data(),
                                                  last ? TextEnd::REACHED : TextEnd::MORE_FOLLOWS);
    converted.cp437.append(out.data(), written);
    at += size;
    if (last) break;
  }
  // Read after the last piece, so that a character cut off by the end of the text is in the
  // account.
  converted.unmapped = converter.unmapped();
  return converted;
}

// A fast path against the plain one: the same bytes, and the same account of what became "?".
testing::AssertionResult asOnThePlainPath(ConversionPath path, std::string_view utf8,
                                          const std::vector<std::size_t>& pieces) {
  // Both paths get the same cuts, so a difference comes from the path and not from the way the
  // text was divided.
  const Converted fast = convertOnPath(path, utf8, pieces);
  const Converted plain = convertOnPath(ConversionPath::PLAIN, utf8, pieces);
  if (fast.cp437 != plain.cp437) {
    // These texts can run to many thousands of bytes, so the report gives the first offset that
    // differs. If one output is the beginning of the other, that is the length of the shorter one.
    std::size_t at = 0;
    while (at < fast.cp437.size() && at < plain.cp437.size() && fast.cp437[at] == plain.cp437[at])
      ++at;
    return testing::AssertionFailure() << "the bytes differ from offset " << at;
  }
  const UnmappedCharacters& a = fast.unmapped;
  const UnmappedCharacters& b = plain.unmapped;
  // Equal bytes do not prove an equal account: a "?" looks the same whether it stands for a
  // character, for a bad byte or for itself.
  if (a.count != b.count || a.firstOffset != b.firstOffset || a.firstKind != b.firstKind ||
      a.first != b.first) {
    return testing::AssertionFailure()
           << "unmapped " << a.count << " from offset " << a.firstOffset << ", the first "
           << std::hex << static_cast<std::uint32_t>(a.first) << std::dec << " of kind "
           << static_cast<int>(a.firstKind) << ", where the plain path gives " << b.count
           << " from offset " << b.firstOffset << ", the first " << std::hex
           << static_cast<std::uint32_t>(b.first) << std::dec << " of kind "
           << static_cast<int>(b.firstKind);
  }
  return testing::AssertionSuccess();
}

// The fast paths, each held against the plain loop; a path that the processor lacks is skipped.
class Utf8ConverterPathTest : public testing::TestWithParam<ConversionPath> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no instruction is executed that
    // the processor does not have.
    if (!runsHere(GetParam())) GTEST_SKIP() << "the processor cannot take this path";
  }

  testing::AssertionResult asPlain(std::string_view utf8, const std::vector<std::size_t>& pieces) {
    return asOnThePlainPath(GetParam(), utf8, pieces);
  }
};

INSTANTIATE_TEST_SUITE_P(Fast, Utf8ConverterPathTest, testing::Values(ConversionPath::SSSE3),
                         [](const testing::TestParamInfo<ConversionPath>& info) {
                           return testing::PrintToString(info.param);
                         });

// Every character of two and three bytes, each alone after ASCII and all in a row, and a few of
// four bytes; in pieces that cut them at every place.
TEST_P(Utf8ConverterPathTest, EveryCharacterAsOnThePlainPath) {
  std::string inRow;
  std::string apart;
  for (char32_t character = 0x80; character < 0x10000; ++character) {
    if (character >= 0xD800 && character <= 0xDFFF) continue;
    inRow += utf8Of(character);
    apart += "ab" + utf8Of(character);
  }
  for (const char32_t character : {0x10000, 0x1F600, 0x10FFFF})
    inRow += utf8Of(character), apart += "ab" + utf8Of(character);
  // Of these sizes only 3 is a multiple of three. With the others the cuts wander through the long
  // run of three-byte characters, so they fall behind the first byte, behind the second and
  // between characters.
  for (const std::size_t piece : {1, 2, 3, 5, 64, 4096}) {
    EXPECT_TRUE(asPlain(inRow, {piece})) << "in a row, in pieces of " << piece;
    EXPECT_TRUE(asPlain(apart, {piece})) << "apart, in pieces of " << piece;
  }
}

// Every byte beyond ASCII as a lead, with every second byte and a third and fourth at the edges of
// a continuation: what is not UTF-8 takes the plain path, whose "?" for each byte the fast path
// must neither skip nor repeat.
TEST_P(Utf8ConverterPathTest, EveryLeadAndSecondByteAsOnThePlainPath) {
  // 80 and BF are the lowest and the highest continuation byte, and 7F lies just below them. The
  // "a" put behind each tail ends a sequence that is still open, so it cannot run into the next
  // lead.
  const std::string tails[] = {"", "\x80", "\xBF", "\x80\x80", "\xBF\xBFz", "\x7F"};
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    std::string text;
    for (int second = 0; second <= 0xFF; ++second) {
      for (const std::string& tail : tails)
        text += std::string{static_cast<char>(lead), static_cast<char>(second)} + tail + "a";
    }
    EXPECT_TRUE(asPlain(text, {text.size()})) << std::hex << lead;
    // The six tails with their leads make 26 bytes for each second byte. As 7 shares no factor
    // with 26, the cuts reach each place in that pattern in time.
    EXPECT_TRUE(asPlain(text, {7})) << std::hex << lead << " in pieces of 7";
  }
}

// Each kind of character, and of bytes that are not UTF-8, at every place of two chunks of 64 and
// of the 16 bytes behind them, after ASCII, after characters with a form, and after characters
// without one, so that the first "?" is that character or comes before it.
TEST_P(Utf8ConverterPathTest, EveryKindOfCharacterAtEveryPlaceOfAChunk) {
  const std::string kinds[] = {"\xC3\xA4", "\xC3\x80", "\xE2\x95\x90", "\xE2\x80\x9C", "\xD0\xBF",
                               "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\xEF\xBB\xBF",
                               "\xCC\x81", "\xCF\x80", "\xC2\xA9", "\x80", "\xC3(", "\xE2\x82",
                               "\xF0\x9F\x98", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF",
                               "\xFF",
                               // forms of several bytes and of none in a row
                               "\xE2\x82\xAC\xC2\xA9\xE2\x80\xA6\xEF\xBB\xBF\xCC\x81\xCF\x80"};
  // Two bytes each, so that a background reaches every place; a "?" of the text is no character
  // without a form.
  const std::string backgrounds[] = {"ab", "a?", "\xC3\xA9", "\xD0\xB4"};
  for (const std::string& kind : kinds) {
    for (const std::string& background : backgrounds) {
      for (std::size_t place = 0; place < 2 * 64 + 16; ++place) {
        std::string text;
        while (text.size() + 2 <= place)
          text += background;
        text.append(place - text.size(), 'x');
        text += kind + std::string(100, 'z') + kind + std::string(100, 'z');
        EXPECT_TRUE(asPlain(text, {text.size()}))
            << testing::PrintToString(kind) << " at " << place << " after "
            << testing::PrintToString(background);
        EXPECT_TRUE(asPlain(text, {100}))
            << testing::PrintToString(kind) << " at " << place << " after "
            << testing::PrintToString(background) << ", in pieces of 100";
      }
    }
  }
}

// Random text of ASCII words, characters with forms of one byte and of several, dropped ones,
// characters without a form of every length, and bytes that are not UTF-8, mixed in different
// measures, in pieces of random sizes.
TEST_P(Utf8ConverterPathTest, RandomTextInRandomPiecesAsOnThePlainPath) {
  // The order matters: the draws below take the first three entries as the ASCII ones and the rest
  // as everything else. New ASCII text belongs at the front, with both numbers 3 changed to match.
  const std::string parts[] = {"the ",
                               "New files ",
                               "\r\n",
                               "\xC3\xA4",
                               "\xC3\x9F",
                               "\xC3\x80",
                               "\xCE\xA3",
                               "\xCF\x80",
                               "\xC2\xA9",
                               "\xCC\x81",
                               "\xE2\x94\x8C",
                               "\xE2\x95\x90",
                               "\xE2\x80\x9C",
                               "\xE2\x80\xA6",
                               "\xE2\x82\xAC",
                               "\xE2\x84\xA2",
                               "\xEF\xBB\xBF",
                               "\xD0\xBF\xD1\x80",
                               "\xE6\x97\xA5",
                               "\xF0\x9F\x98\x80",
                               "\xF4\x8F\xBF\xBF",
                               "\x80",
                               "\xC3",
                               "\xE2\x82",
                               "\xF0\x9F\x98",
                               "\xC0\xAF",
                               "\xED\xA0\x80",
                               "\xF4\x90\x80\x80",
                               "\xFF"};
  // A fixed seed gives the same rounds on each run of one build, so the round number in a failure
  // is enough to find it again.
  std::mt19937 random(437);
  for (int round = 0; round < 3000; ++round) {
    // Now and then mostly ASCII, so that the first "?" falls anywhere.
    const std::size_t asciiShare = random() % 4 == 0 ? 95 : 30;
    std::string text;
    // The count may be 0, so the empty text is tried as well.
    const std::size_t count = random() % 200;
    for (std::size_t i = 0; i < count; ++i) {
      if (random() % 100 < asciiShare) {
        text += parts[random() % 3];
      } else if (random() % 4 == 0) {
        std::uniform_int_distribution<std::uint32_t> any(0x80, 0x10FFFF);
        const char32_t character = any(random);
        // A surrogate cannot be encoded, so a draw from that range becomes an x.
        text += character >= 0xD800 && character <= 0xDFFF ? "x" : utf8Of(character);
      } else {
        text += parts[3 + random() % (std::size(parts) - 3)];
      }
    }
    std::vector<std::size_t> pieces;
    // About half of the sizes are 1 to 6 and cut characters apart; the others go up to 300 and
    // span several chunks of 64. The fifth size repeats to the end of the text.
    for (std::size_t i = 0; i < 5; ++i)
      pieces.push_back(1 + random() % (random() % 2 == 0 ? 6 : 300));
    EXPECT_TRUE(asPlain(text, pieces)) << "round " << round;
  }
}

TEST(Cp437GlyphsToUtf8, ShowsControlBytesAsGlyphs) {
  EXPECT_EQ(cp437GlyphsToUtf8("\x1B[2J"), "\xE2\x86\x90[2J");
  // NUL has no picture and shows as a space, 01 is the smiling face and 7F the house. The length
  // of 3 is needed because the text begins with a NUL.
  EXPECT_EQ(cp437GlyphsToUtf8(std::string("\x00\x01\x7F", 3)), " \xE2\x98\xBA\xE2\x8C\x82");
  EXPECT_EQ(cp437GlyphsToUtf8("\xFE"), "\xE2\x96\xA0");
}

}  // namespace
}  // namespace tolbrix
