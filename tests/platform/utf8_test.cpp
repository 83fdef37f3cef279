#include "platform/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace tolbrix {
namespace {

enum class Verdict { UTF8_WITH_MULTI_BYTE, ASCII_ONLY, CUT_OFF_AT_THE_END, NOT_UTF8 };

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
  EXPECT_FALSE(check.feed("plain ascii \xC3\xA9"));
  EXPECT_FALSE(check.validSoFar());
}

TEST(DecodeUtf8, ReadsCodePointsAndTellsCutOffFromBroken) {
  struct Row {
    const char* name;
    std::string bytes;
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

}  // namespace
}  // namespace tolbrix
