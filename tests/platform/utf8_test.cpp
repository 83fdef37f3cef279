/*
 * Checks the strict UTF-8 check and the decoder, first against tables of known answers and then by
 * holding the block paths against the plain loop. Text is fed in pieces of many sizes, because a
 * character may be split between two calls of feed and the state carried across must give the same
 * answer as one call. verdictOf reduces a finished check to one Verdict, and the path tests
 * compare Outcomes, which add the multi-byte flag. Those tests run from exhaustive placements
 * around block ends to random text with a fixed seed.
 */
#include "platform/utf8.h"

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_bytes.h"

namespace tolbrix {

// Stands outside the unnamed namespace, beside the enum, so that googletest finds it by
// argument-dependent lookup. Its text also becomes part of the test names below, where googletest
// accepts only letters, digits and underscores.
void PrintTo(Utf8CheckPath path, std::ostream* out) {
  switch (path) {
    case Utf8CheckPath::PLAIN:
      *out << "Plain";
      return;
    case Utf8CheckPath::SSSE3:
      *out << "Ssse3";
      return;
  }
}

namespace {

using test::utf8Of;

// The order matters: the stream operator for Outcome uses the value as an index into its texts.
enum class Verdict { UTF8_WITH_MULTI_BYTE, ASCII_ONLY, CUT_OFF_AT_THE_END, NOT_UTF8 };

// whole() is asked first, since a text that ends inside a character is also valid so far. What is
// not whole but still valid can only have been cut off.
Verdict verdictOf(const Utf8Check& check) {
  if (check.whole())
    return check.sawMultiByte() ? Verdict::UTF8_WITH_MULTI_BYTE : Verdict::ASCII_ONLY;
  return check.validSoFar() ? Verdict::CUT_OFF_AT_THE_END : Verdict::NOT_UTF8;
}

TEST(Utf8Check, StrictUtf8InPiecesOfAnySize) {
  struct Row {
    const char* name;
    std::string bytes;
    Verdict verdict;
  };
  const std::string ascii = "The quick brown fox jumps over the lazy dog, 0123456789.";
  // The control bytes need an explicit length, as their first byte is a NUL that would end a plain
  // literal. The overlong rows encode values that fit a shorter form: E0 9F BF would give U+07FF,
  // which takes two bytes. F4 90 80 80 would give 0x110000, one past the highest code point.
  const Row rows[] = {
      {"empty", "", Verdict::ASCII_ONLY},
      {"ascii", ascii, Verdict::ASCII_ONLY},
      {"control bytes are ascii", std::string("\x00\x1B\x7F", 3), Verdict::ASCII_ONLY},
      {"two-byte letter after a long run", ascii + "caf\xC3\xA9", Verdict::UTF8_WITH_MULTI_BYTE},
      {"three-byte box drawing", "\xE2\x95\x90\xE2\x95\x90", Verdict::UTF8_WITH_MULTI_BYTE},
      {"four-byte emoji", "\xF0\x9F\x98\x80", Verdict::UTF8_WITH_MULTI_BYTE},
      {"highest code point", "\xF4\x8F\xBF\xBF", Verdict::UTF8_WITH_MULTI_BYTE},
      {"lowest three-byte form", "\xE0\xA0\x80", Verdict::UTF8_WITH_MULTI_BYTE},
      {"last before the surrogates", "\xED\x9F\xBF", Verdict::UTF8_WITH_MULTI_BYTE},
      {"code page 437 double line", "\xCD\xCD\xCD", Verdict::NOT_UTF8},
      {"code page 437 vertical line", "\xBA text \xBA", Verdict::NOT_UTF8},
      {"code page 437 accented letter", ascii + "caf\x82", Verdict::NOT_UTF8},
      {"latin-1 accented letter before ascii", "caf\xE9 au lait", Verdict::NOT_UTF8},
      {"stray continuation byte", "a\x80", Verdict::NOT_UTF8},
      {"overlong two-byte form", "\xC1\xBF", Verdict::NOT_UTF8},
      {"overlong three-byte form", "\xE0\x9F\xBF", Verdict::NOT_UTF8},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", Verdict::NOT_UTF8},
      {"surrogate", "\xED\xA0\x80", Verdict::NOT_UTF8},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Verdict::NOT_UTF8},
      {"no lead byte above 0xF4", "\xF5\x80\x80\x80", Verdict::NOT_UTF8},
      {"character broken by ascii", "\xE2\x95x", Verdict::NOT_UTF8},
      {"fault after a good character", "\xC3\xA9\xFF", Verdict::NOT_UTF8},
      {"character cut off at the end", ascii + "\xE2\x95", Verdict::CUT_OFF_AT_THE_END},
  };
  for (const Row& row : rows) {
    // Runs from single bytes to one more than the whole text, so each row is split at each of its
    // places and also fed in one go. The empty row runs once and feeds nothing, which must count
    // as whole ASCII.
    for (std::size_t piece = 1; piece <= row.bytes.size() + 1; ++piece) {
      SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
      Utf8Check check;
      for (std::size_t at = 0; at < row.bytes.size(); at += piece)
        check.feed(std::string_view(row.bytes).substr(at, piece));
      EXPECT_EQ(verdictOf(check), row.verdict);
    }
  }
}

TEST(Utf8Check, StaysFalseOnceBroken) {
  Utf8Check check;
  EXPECT_FALSE(check.feed("\xFF"));
  // Good text after a fault must not mend the check: feed keeps returning false.
  EXPECT_FALSE(check.feed("plain ascii \xC3\xA9"));
  EXPECT_FALSE(check.validSoFar());
}

TEST(DecodeUtf8, ReadsCodePointsAndTellsCutOffFromBroken) {
  struct Row {
    const char* name;
    std::string bytes;
    // The length depends on the step: the size of the character for CHARACTER, the bytes present
    // for CUT_OFF, and 1 for NOT_UTF8, even when the fault is in the third byte. The character is
    // 0 unless one was read. For E2 98 83 the bits give 0x2000 + 0x600 + 0x03 = U+2603.
    Utf8Step step;
    char32_t character;
    std::size_t length;
  };
  const Row rows[] = {
      {"ascii", "A", Utf8Step::CHARACTER, U'A', 1},
      {"two bytes", "\xC3\xA9", Utf8Step::CHARACTER, U'\u00E9', 2},
      {"three bytes", "\xE2\x98\x83", Utf8Step::CHARACTER, U'\u2603', 3},
      {"four bytes", "\xF0\x9F\x98\x80", Utf8Step::CHARACTER, U'\U0001F600', 4},
      {"cut off after two of three", "\xE2\x98", Utf8Step::CUT_OFF, 0, 2},
      {"cut off after the lead", "\xF0", Utf8Step::CUT_OFF, 0, 1},
      {"broken in the third byte", "\xE2\x98z", Utf8Step::NOT_UTF8, 0, 1},
      {"surrogate", "\xED\xB0\x80", Utf8Step::NOT_UTF8, 0, 1},
      {"continuation byte", "\xBF", Utf8Step::NOT_UTF8, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* begin = reinterpret_cast<const unsigned char*>(row.bytes.data());
    const Utf8Decoded decoded = decodeUtf8(begin, begin + row.bytes.size());
    EXPECT_EQ(decoded.step, row.step);
    EXPECT_EQ(decoded.length, row.length);
    EXPECT_EQ(static_cast<std::uint32_t>(decoded.character),
              static_cast<std::uint32_t>(row.character));
  }
}

// What a check says of a text fed in pieces of the sizes given, the last repeated to the end.
struct Outcome {
  Verdict verdict;
  // Kept beside the verdict, which shows the flag only for whole texts. Two paths could agree on
  // NOT_UTF8 and still differ in this.
  bool sawMultiByte;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  // In the order of Verdict; a new verdict needs its text at the same place.
  const char* const verdicts[] = {"UTF-8 with multi-byte", "ASCII only", "cut off at the end",
                                  "not UTF-8"};
  return out << verdicts[static_cast<int>(outcome.verdict)]
             << (outcome.sawMultiByte ? ", saw multi-byte" : ", saw no multi-byte");
}

// With no pieces the whole text goes in at once. Sizes {3, 1} split six bytes into 3, 1, 1 and 1.
// A size of 0 feeds an empty piece, but the last size must not be 0, or the loop would never reach
// the end. Feeding goes on after a fault, so later pieces are checked as well.
Outcome check(Utf8CheckPath path, std::string_view text, const std::vector<std::size_t>& pieces) {
  Utf8Check check(path);
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    const std::size_t size = pieces.empty() ? text.size() : pieces[std::min(i, pieces.size() - 1)];
    check.feed(text.substr(at, size));
    at += size;
  }
  return {verdictOf(check), check.sawMultiByte()};
}

// A character of one to four bytes, often one at the edge of its length or of the surrogates.
char32_t randomCharacter(std::mt19937& random) {
  // The first and last values of the one- to four-byte forms, the neighbours of the surrogates,
  // and places where the lead byte changes, such as 0xFFF and 0x1000.
  static constexpr char32_t EDGES[] = {0x00,    0x7F,    0x80,    0x7FF,    0x800,   0xFFF,
                                       0x1000,  0xD7FF,  0xE000,  0xFFFD,   0xFFFF,  0x10000,
                                       0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF};
  static constexpr char32_t LOWEST[] = {0, 0x80, 0x800, 0x10000};
  static constexpr char32_t HIGHEST[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  if (random() % 8 == 0) return EDGES[random() % std::size(EDGES)];
  // One less than the number of bytes, and the index into both bounds: 2 picks 0x800 to 0xFFFF,
  // the three-byte characters.
  const std::size_t length = random() % 4;
  // Only the three-byte range holds surrogates, 2048 of its 63488 values, so about one draw in 31
  // is repeated there.
  for (;;) {
    const char32_t character =
        std::uniform_int_distribution<std::uint32_t>(LOWEST[length], HIGHEST[length])(random);
    if (character < 0xD800 || character > 0xDFFF) return character;
  }
}

// The block paths, each held against the plain loop; a path that the processor lacks is skipped.
class Utf8CheckPathTest : public testing::TestWithParam<Utf8CheckPath> {
 protected:
  // Skipping here keeps the test body from running, so an instruction that the processor lacks is
  // not reached.
  void SetUp() override {
    if (!runsHere(GetParam())) GTEST_SKIP() << "the processor cannot take this path";
  }

  // Feeds the same text in the same pieces to both paths and asks only that they agree. What the
  // right verdict is stays with the table in StrictUtf8InPiecesOfAnySize.
  testing::AssertionResult asPlain(std::string_view text,
                                   const std::vector<std::size_t>& pieces = {}) {
    const Outcome blocks = check(GetParam(), text, pieces);
    const Outcome plain = check(Utf8CheckPath::PLAIN, text, pieces);
    if (blocks == plain) return testing::AssertionSuccess();
    return testing::AssertionFailure() << blocks << " where the plain loop gives " << plain;
  }
};

// A further block path is added to these values and needs its case in PrintTo, which supplies the
// name at the end of each test, here Ssse3.
INSTANTIATE_TEST_SUITE_P(Blocks, Utf8CheckPathTest, testing::Values(Utf8CheckPath::SSSE3),
                         [](const testing::TestParamInfo<Utf8CheckPath>& info) {
                           return testing::PrintToString(info.param);
                         });

// Every byte beyond ASCII as the first of a character, with the second bytes at the edges of the
// ranges that E0, ED, F0 and F4 allow and up to three continuations behind, at every place of two
// blocks of 32, so that the pair, the byte two before and the byte three before each fall on
// either side of a block's end.
TEST_P(Utf8CheckPathTest, EveryLeadAndEdgeSecondByteAtEveryPlaceOfABlock) {
  // Pairs on either side of each limit: 7F and 80, BF and C0 bound continuations in general, 8F
  // and 90 decide for F0 and F4, and 9F and A0 for E0 and ED.
  const unsigned char seconds[] = {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
  // Before it ASCII, or characters of two to four bytes with ASCII where none fits.
  const auto before = [](bool multiByte, std::size_t size) {
    const std::string characters[] = {"\xC3\xA9", "\xE2\x94\x80", "\xF0\x9F\x98\x80"};
    std::string text;
    for (std::size_t i = 0; multiByte && text.size() + characters[i % 3].size() <= size; ++i)
      text += characters[i % 3];
    return text + std::string(size - text.size(), 'a');
  };
  // The loops make 128 * 8 * 4 * 2 * 64 = 524288 texts, each checked on both paths.
  for (int first = 0x80; first <= 0xFF; ++first) {
    for (const unsigned char second : seconds) {
      for (std::size_t continuations = 0; continuations <= 3; ++continuations) {
        std::string sequence{static_cast<char>(first), static_cast<char>(second)};
        sequence.append(continuations, '\x80');
        for (const bool multiByte : {false, true}) {
          for (std::size_t place = 0; place < 64; ++place) {
            // The 80 letters behind are enough to hold a whole block of 32 wherever the sequence
            // ends, so it is followed by full blocks and not just by a short rest.
            const std::string text = before(multiByte, place) + sequence + std::string(80, 'z');
            EXPECT_TRUE(asPlain(text))
                << std::hex << first << " " << int{second} << " and " << continuations
                << " continuations at " << std::dec << place;
          }
        }
      }
    }
  }
}

// A character cut by a piece's end at each of its bytes, with the piece's end at every place of
// the blocks before it.
TEST_P(Utf8CheckPathTest, CharacterCutByAPieceEndAtEveryPlace) {
  // Whole characters, one broken by ASCII, one lacking its last byte, a surrogate, and a character
  // with a continuation too many.
  const std::string rows[] = {"\xC3\xA9",         "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                              "\xF4\x8F\xBF\xBF", "\xE2\x82\x41", "\xF0\x9F\x98",
                              "\xED\xA0\x80",     "\xC3\xA9\x80"};
  // Characters of two, three and four bytes and a space, ten bytes in all. For place 25 it goes in
  // twice and five letters fill the rest.
  const std::string multiByte = "\xD0\xB4\xE6\x96\x87\xF0\x9F\x8E\x89 ";
  for (const std::string& row : rows) {
    for (std::size_t place = 0; place < 70; ++place) {
      std::string text;
      while (text.size() + multiByte.size() <= place)
        text += multiByte;
      text.append(place - text.size(), 'a');
      // The row comes a second time at the very end, where no further byte follows to complete or
      // break it.
      text += row + std::string(70, 'z') + row;
      // Cuts from just before the row to just after it. At place 0 the first cut is 0, which feeds
      // an empty piece before the text.
      for (std::size_t cut = place; cut <= place + row.size(); ++cut) {
        EXPECT_TRUE(asPlain(text, {cut, 80})) << "at " << place << ", cut at " << cut;
        // After the cut come pieces of 1, 2 and then 3 bytes to the end, so a character can be
        // spread over more than two calls.
        EXPECT_TRUE(asPlain(text, {cut, 1, 2, 3})) << "at " << place << ", cut at " << cut;
      }
    }
  }
}

// Valid UTF-8 of characters of every length, now and then with one byte changed, put in, taken
// out or cut off, in pieces of random sizes.
TEST_P(Utf8CheckPathTest, RandomTextInRandomPieces) {
  // The fixed seed repeats the same texts on each run with the same standard library, so the round
  // number in a failure is enough to find its text again.
  std::mt19937 random(437);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t characters = random() % 120;
    for (std::size_t i = 0; i < characters; ++i)
      text += random() % 3 == 0 ? std::string(random() % 40, 'a') : utf8Of(randomCharacter(random));
    // An empty text has no place to change, and the remainder by its size would divide by zero.
    if (!text.empty()) {
      const std::size_t at = random() % text.size();
      switch (random() % 5) {
        case 0:
          text[at] = static_cast<char>(random());
          break;
        case 1:
          text.insert(at, 1, static_cast<char>(0x80 + random() % 0x80));
          break;
        case 2:
          text.erase(at, 1);
          break;
        case 3:
          // Keeps the bytes before the place, which may split a character or, at place 0, leave an
          // empty text.
          text.resize(at);
          break;
        default:  // and one text in five stays as it is
          break;
      }
    }
    std::vector<std::size_t> pieces;
    // The added 1 keeps the sizes above 0, which the last one needs for the loop in check to end.
    // About half are up to 8 bytes, the others up to 200, longer than several blocks.
    for (std::size_t i = 0; i < 4; ++i)
      pieces.push_back(1 + random() % (random() % 2 == 0 ? 8 : 200));
    EXPECT_TRUE(asPlain(text, pieces)) << "round " << round;
  }
}

// Bytes drawn at random, mostly from beyond ASCII, where a fault comes soon.
TEST_P(Utf8CheckPathTest, RandomBytes) {
  std::mt19937 random(1981);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 100, '\0');
    for (char& byte : text)
      byte = static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
    // The braces make a list of one size from 1 to 64, which check repeats to the end of the text.
    EXPECT_TRUE(asPlain(text, {1 + random() % 64})) << "round " << round;
  }
}

}  // namespace
}  // namespace tolbrix
