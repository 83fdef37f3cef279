/*
 * Tests the warnings about a message's text: lines that boards would take as header, control, tear
 * or origin lines, carriage returns, blank or missing text, and UTF-8. Utf8Scan is fed directly in
 * pieces; the rest goes through walkPacket, which is given a packet of one message. expectWarnings
 * compares the warnings in order, with offsets counted from the start of the text. Warnings depend
 * on what surrounds a line, such as its place among the lines with text or how many lines follow
 * it.
 */
#include "check/text_scan.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/check_fixtures.h"
#include "packet/layout.h"

namespace tolbrix::check {
namespace {

// The identification block and the message's header, one block each, so a text offset of 4 is 260
// in the file.
constexpr std::uint64_t TEXT_START = 2 * BLOCK_SIZE;  // of the first message behind the ID

struct Expected {
  std::uint64_t offset;  // from the start of the text
  std::string begins;    // the start of the warning
};

// The warnings of one message in conference 5 with the given text.
void expectWarnings(std::string_view text, const std::vector<Expected>& expected) {
  // The sample is a public message outside conference 0, so the warnings found here come from its
  // text and not from its header.
  const std::vector<Finding> warnings = walked(ID + sampleMessage(text)).of(Severity::WARNING);
  // ASSERT leaves this function but not the test that called it, so the remaining rows still run.
  // The first warning is printed, if there is one, to show what was found.
  ASSERT_EQ(warnings.size(), expected.size()) << (warnings.empty() ? "" : warnings[0].text);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(warnings[i].offset, TEXT_START + expected[i].offset) << warnings[i].text;
    // Just the start is compared, which lets a row spell out a long warning once and shorten it
    // elsewhere.
    EXPECT_EQ(warnings[i].text.substr(0, expected[i].begins.size()), expected[i].begins);
    EXPECT_EQ(warnings[i].message, 1U);
  }
}

// The pieces of a text as the packet's reads cut them: a character may go on in the next.
TEST(Utf8Scan, FindsTheFirstMultiByteCharacterAcrossPieces) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<std::uint64_t> first;
  };
  // A character counts from its lead byte: in "ab" and 0xC3, continued by 0xA4 in the next piece,
  // it begins at 2. A sequence that is broken, forbidden or cut off makes the whole text something
  // other than UTF-8, and the result is empty.
  const Row rows[] = {
      {"ASCII alone", {"ab", "cd"}, std::nullopt},
      {"two bytes cut between pieces", {"ab\xC3", "\xA4z"}, 2},
      {"three bytes in three pieces", {"x", "\xE2", "\x82", "\xAC"}, 1},
      {"lead not continued in the next piece", {"a\xC3", "z"}, std::nullopt},
      {"surrogate cut between pieces", {"\xED\xA0", "\x80"}, std::nullopt},
      {"cut off at the end", {"ab", "\xF0\x9F\x98"}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Utf8Scan scan;
    std::uint64_t offset = 0;
    for (const std::string& piece : row.pieces) {
      // The offset given is that of the piece, so it has to grow by the length of each piece for
      // the result to count from the start of the text.
      scan.scan(piece, offset);
      offset += piece.size();
    }
    // Says that nothing more follows, so a character still waiting for its last bytes is not taken
    // as complete.
    scan.breakText();
    EXPECT_EQ(scan.firstMultiByte(), row.first);
  }
}

TEST(TextScan, WarnsOfTheLinesThatBoardsMishandle) {
  // The byte 0xFE occurs in no UTF-8 text, so a row that ends with this tagline cannot draw the
  // UTF-8 warning as well.
  const std::string tagline = " \xFE Tolbrix v1.1 \xFE Fennmoor Works Ltd\xE3";
  // Given once per text, at its first character of more than one byte, and only if the whole text
  // is valid. 0xE3 always ends a line here, although UTF-8 also uses it as a lead byte.
  const std::string utf8Warning =
      "the text is UTF-8 with characters of more than one byte, which boards and readers of "
      "code page 437 show as mojibake";
  struct Row {
    const char* name;
    std::string text;
    // In the order in which the walk reports them; an empty list means that the text must pass
    // without a warning.
    std::vector<Expected> warnings;
  };
  // A "---" is our own closing when exactly one line, the tagline, follows it, and a tear line on
  // the last line has nothing below it to lose. Of four "---" lines the first two are therefore
  // reported, at 0 and 4, but not the third and fourth. "--- Reader" or "-- " second to last is
  // reported, as neither is our closing. Literals are split after "\xE3" where a hexadecimal digit
  // comes next: "\xE3b" would be read as one escape.
  const Row rows[] = {
      // Header lines, among the first three.
      {"To: on the first line",
       "To: Bob\xE3x\xE3",
       {{0,
         "line 1 begins with \"To:\", which many readers and boards take "
         "as a header line: the line disappears and its value replaces the "
         "addressee"}}},
      {"FROM: on the third",
       "a\xE3"
       "b\xE3"
       "FROM:x\xE3",
       {{4, "line 3 begins with \"FROM:\""}}},
      {"Subject: in any case", "a\xE3sUbJeCt: hi", {{2, "line 2 begins with \"sUbJeCt:\""}}},
      {"To: on the fourth",
       "a\xE3"
       "b\xE3"
       "c\xE3To: x\xE3",
       {}},
      {"a control line",
       "@MSGID: 1\xE3x\xE3",
       {{0,
         "line 1 begins with \"@\", which some boards and readers take "
         "as a control line and drop"}}},
      {"Ctrl-A", "x\xE3\x01PID\xE3", {{2, "line 2 begins with Ctrl-A"}}},
      {"header words elsewhere in a line", "To\xE3 To: x\xE3Subject\xE3", {}},
      {"a word that begins alike", "Toronto: x\xE3", {}},
      {"To: after four empty lines",
       "\xE3\xE3\xE3\xE3To: x\xE3",
       {{0, "the text begins with 4 blank lines"}, {4, "line 5 begins with \"To:\""}}},
      {"the third line with text after blank lines between",
       "a\xE3\xE3 \xE3"
       "b\xE3\xE3@TZ: 0100\xE3",
       {{8, "line 6 begins with \"@\""}}},
      {"the fourth line with text",
       "a\xE3\xE3"
       "b\xE3"
       "c\xE3@VIA: x\xE3",
       {}},
      // QWKE lines of the header's fields (the sample's are ALL and NEWS) are no header lines
      // of the text; the lines after them are judged as the top of the text.
      {"QWKE lines and their empty line", "To: all\xE3Subject: News\xE3\xE3x\xE3", {}},
      {"a header line after them",
       "Subject: NEWS\xE3\xE3"
       "a\xE3"
       "b\xE3"
       "From: x\xE3",
       {{19, "line 5 begins with \"From:\""}}},
      {"the fourth line with text after them",
       "To: ALL\xE3\xE3"
       "a\xE3"
       "b\xE3"
       "c\xE3To: x\xE3",
       {}},
      {"a blank line after their empty line",
       "To: ALL\xE3\xE3\xE3x\xE3",
       {{9, "the text begins with a blank line"}}},
      {"a CR makes another value of it",
       "To: ALL\r\xE3x\xE3",
       {{0, "line 1 begins with \"To:\""}, {7, "line 1 holds a CR (0x0D)"}}},
      {"another addressee replaces the header's",
       "To: Somebody\xE3Subject: NEWS\xE3\xE3",
       {{0, "line 1 begins with \"To:\""}, {13, "line 2 begins with \"Subject:\""}}},
      // Origin lines before the end.
      {"an origin line in the text",
       "a\xE3 * Origin: here (1:2/3)\xE3"
       "b\xE3",
       {{2,
         "line 2 begins with \" * Origin:\", which ENiGMA\xAB and FidoNet gates take as the "
         "origin line of the message: they cut or move what follows it"}}},
      {"an origin line second to last", "a\xE3 * Origin: x\xE3tag\xE3", {{2, "line 2 begins"}}},
      {"an origin line last", "a\xE3 * Origin: here (1:2/3)\xE3", {}},
      {"an origin line indented otherwise", "  * Origin: x\xE3* Origin: y\xE3z\xE3", {}},
      // Carriage returns.
      {"CRs in the text, told once",
       "a\xE3"
       "b\rc\xE3\rd\xE3",
       {{3,
         "line 2 holds a CR (0x0D), where some importers end a line and Synchronet ends a "
         "header line"}}},
      // Blank lines at the start.
      {"one blank line",
       "\xE3x\xE3",
       {{0,
         "the text begins with a blank line, which some boards and readers "
         "drop"}}},
      {"blanks, tab and NUL",
       std::string(" \xE3\t\xE3\0\xE3x\xE3", 8),
       {{0, "the text begins with 3 blank lines"}}},
      {"a blank line, then a header line",
       "\xE3To: x\xE3",
       {{0, "the text begins with a blank line"}, {1, "line 2 begins with \"To:\""}}},
      {"nothing but blank lines", "\xE3 \xE3", {{0, "the text is nothing but blank lines"}}},
      {"a blank line after the first", "x\xE3\xE3y\xE3", {}},
      // A message without text.
      {"no text", "", {{0, "the message has no text"}}},
      {"the closing lines alone",
       "---\xE3" + tagline,
       {{0, "the message has no text, only the closing \"---\" and tagline"}}},
      {"blank lines and the closing lines",
       "\xE3 \xE3---\xE3" + tagline,
       {{0, "the message has no text, only the closing \"---\" and tagline"}}},
      {"a separator without a tagline", "---\xE3", {}},
      // Tear lines before the end.
      {"own closing separator", "x\xE3---\xE3" + tagline, {}},
      {"continued message",
       "x\xE3"
       "Continued....\xE3---\xE3" +
           tagline,
       {}},
      {"separator in the text",
       "a\xE3---\xE3"
       "b\xE3---\xE3" +
           tagline,
       {{2,
         "line 2 is \"---\", which some boards take as a tear line: they drop every later "
         "line but an origin line"}}},
      {"tear line of a reader second to last",
       "a\xE3--- Reader 1.0\xE3 * Origin\xE3",
       {{2, "line 2 begins with \"--- \""}}},
      {"signature separator",
       "-- \xE3"
       "Bob\xE3x\xE3",
       {{0, "line 1 is \"-- \""}}},
      {"signature separator second to last",
       "a\xE3-- \xE3"
       "Bob\xE3",
       {{2, "line 2"}}},
      {"tear line on the last line", "a\xE3--- end\xE3", {}},
      {"separator on the first line",
       "---\xE3"
       "a\xE3"
       "b\xE3",
       {{0, "line 1 is \"---\""}}},
      {"longer rules",
       "----\xE3--\xE3---x\xE3-- x\xE3"
       "a\xE3",
       {}},
      {"many separators", "---\xE3---\xE3---\xE3---\xE3", {{0, "line 1"}, {4, "line 2"}}},
      // A text that is UTF-8 as a whole.
      {"two-byte letter", "abc\xE3\xC3\xA4rger\xE3", {{4, utf8Warning}}},
      {"four-byte character", "ok \xF0\x9F\x98\x80\xE3", {{3, utf8Warning}}},
      {"three-byte character at a line's end", "\xE2\x82\xAC\xE3x\xE3", {{0, utf8Warning}}},
      {"ASCII alone", "plain\xE3", {}},
      {"box drawing that is valid by chance, among bytes that are not",
       "\xC4\xB3 \xCD\xCD\xE3",
       {}},
      {"box drawing alone", "\xC4\xB3\xE3", {{0, utf8Warning}}},
      {"overlong form", "\xC0\x80\xE3", {}},
      {"overlong three bytes", "\xE0\x80\xAF\xE3", {}},
      {"surrogate", "\xED\xA0\x80\xE3", {}},
      {"above U+10FFFF", "\xF4\x90\x80\x80\xE3", {}},
      {"cut by a line end", "\xC3\xE3\xA4\xE3", {}},
      {"cut at the end of the text", "a\xE3\xC3", {}},
      {"stray continuation byte", "\xA4\xE3", {}},
      {"valid, then not", "\xC3\xA4\xE3\xFF\xE3", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expectWarnings(row.text, row.warnings);
  }
}

TEST(TextScan, EachWarningNamesItsKind) {
  using enum WarningKind;
  struct Row {
    std::string text;
    WarningKind kind;
  };
  // Each text is built to draw a single warning. The tear line and the origin line need the "y"
  // behind them, since on the last line they would pass. "---" with one line after it is the
  // closing of an empty message, so its kind is NO_TEXT and not TEAR_LINE.
  const Row rows[] = {
      {"To: x\xE3y\xE3", HEADER_LINE}, {"@x\xE3y\xE3", CONTROL_LINE},
      {"--- x\xE3y\xE3", TEAR_LINE},   {" * Origin: x\xE3y\xE3", ORIGIN_LINE},
      {"x\ry\xE3", CARRIAGE_RETURN},   {"\xE3x\xE3", LEADING_BLANK_LINES},
      {"\xE3\xE3", BLANK_TEXT},        {"---\xE3x\xE3", NO_TEXT},
      {"\xC3\xA4\xE3", UTF8_TEXT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::vector<Finding> warnings =
        walked(ID + sampleMessage(row.text)).of(Severity::WARNING);
    // A second warning would mean that two rules claim the same line; this also guards the access
    // to warnings[0].
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].kind, row.kind);
  }
}

TEST(TextScan, WarnsOfPublicMessagesInConferenceZero) {
  struct Row {
    const char* name;
    std::string message;
    std::size_t warnings;
  };
  const std::string zero = sampleHeader(2, "0") + sampleText("x\xE3");
  // The private row is also given a real addressee: the sample is addressed to ALL, and a private
  // message to ALL would draw a warning of its own.
  const Row rows[] = {
      {"public", zero, 1},
      {"public unread", patched(zero, header::STATUS, " "), 1},
      {"private", patched(patched(zero, header::STATUS, "*"), header::TO_NAME, "SYSOP"), 0},
      {"public elsewhere", GOOD, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<Finding> warnings = walked(ID + row.message).of(Severity::WARNING);
    ASSERT_EQ(warnings.size(), row.warnings);
    // Without a warning there is no warnings[0] to look at.
    if (row.warnings == 0) continue;
    // The warning points at the number in the header of the first message, which begins one block
    // into the file, and not at the text.
    EXPECT_EQ(warnings[0].offset, BLOCK_SIZE + header::CONFERENCE_NUMBER.offset);
    EXPECT_EQ(warnings[0].kind, WarningKind::PUBLIC_IN_CONFERENCE_ZERO);
    EXPECT_EQ(warnings[0].text,
              "a public message in conference 0, which most boards take as e-mail, private mail, "
              "netmail or no area at all: it reaches no public area");
  }
}

TEST(TextScan, WarningsNeverCountAsProblems) {
  const Walked walk =
      walked(ID + sampleHeader(2, "0") + sampleText("\xE3To: x\xE3--- x\xE3\xC3\xA4\xE3"));
  // However many warnings a message draws, it still counts as sound in format.
  EXPECT_EQ(walk.of(Severity::PROBLEM), std::vector<Finding>{});
  EXPECT_EQ(walk.of(Severity::WARNING).size(), 5U);
}

}  // namespace
}  // namespace tolbrix::check
