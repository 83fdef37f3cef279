/*
 * Tests ReturnKey, which turns a text into a value by which tolbrix knows its own message again
 * after boards have changed it. The text is added in pieces of whatever size; at each line end the
 * key calls back with its value so far, and endLine closes the last line before value and stamp
 * are read. A returned text is known when our whole key equals its value at one of its line ends.
 * The stamp is the line with the posting time, if the text has one.
 */
#include "check/return_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tolbrix::check {
namespace {

// The key of the text, fed in pieces of `piece` bytes, and its value at every line end.
struct Keyed {
  ReturnKeyValue whole;
  std::vector<ReturnKeyValue> atLineEnds;
  // Empty when no line above the tear line is a stamp from end to end.
  std::optional<std::string> stamp;
};

Keyed keyOf(const std::string& text, std::size_t piece = 7) {
  Keyed keyed;
  // The callback writes into `keyed` while the text is being added, so `keyed` is declared before
  // the key.
  ReturnKey key([&](const ReturnKeyValue& value) { keyed.atLineEnds.push_back(value); });
  for (std::size_t at = 0; at < text.size(); at += piece)
    key.add(std::string_view(text).substr(at, piece));
  // Needed for a text whose last line has no 0xE3: without it the value at that line's end would
  // be missing from atLineEnds, and a returned text that lost its final 0xE3 would not be known.
  key.endLine();
  keyed.whole = key.value();
  keyed.stamp = key.stamp();
  return keyed;
}

// Our text as tolbrix packed it: lines ended by 0xE3.
std::string packed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\xE3";
  return text;
}

TEST(ReturnKey, AReturnedTextIsKnownWhateverTheBoardsDoToIt) {
  const std::string ours = packed({"Disk report of the board", "  /dev/sda1  73% used  ", "",
                                   "Posted 2027-01-04 23:59:01 +0100", "---", "tagline"});
  struct Row {
    const char* name;
    std::string returned;
    bool known;
  };
  // Blanks and line ends do not count, so a trimmed or split line gives the same key. "@" lines,
  // QWKE lines at the top and whatever follows the tear line are left out. The "> " of a quote
  // does count, which keeps a reply from being taken for the message itself.
  const Row rows[] = {
      {"as it was", ours, true},
      {"@ lines and QWKE lines at the top",
       "@MSGID: 12.fsx@1:2/3 4a5b\xE3@TZ: 0100\xE3Subject: Disk report\xE3\xE3" + ours, true},
      {"blanks trimmed at both ends, the last 0xE3 gone",
       "Disk report of the board\xE3/dev/sda1  73% used\xE3\xE3Posted 2027-01-04 23:59:01 +0100",
       true},
      {"CR LF as line ends",
       "Disk report of the board\r\n  /dev/sda1  73% used\r\n\r\nPosted 2027-01-04 23:59:01 "
       "+0100\r\n",
       true},
      {"a tear and an origin of the board's own",
       packed({"Disk report of the board", "/dev/sda1 73% used", "Posted 2027-01-04 23:59:01 +0100",
               "--- ViSiON/3", " * Origin: A board (1:2/3)"}),
       true},
      {"a signature below the text",
       packed({"Disk report of the board", "/dev/sda1 73% used", "Posted 2027-01-04 23:59:01 +0100",
               "Sysop Bob, at your service"}),
       true},
      {"a line split at 79",
       packed({"Disk report of the", "board", "/dev/sda1 73% used",
               "Posted 2027-01-04 23:59:01 +0100"}),
       true},
      {"another word", packed({"Disk report of the board", "/dev/sda1 74% used"}), false},
      {"a line missing", packed({"Disk report of the board", "Posted 2027-01-04 23:59:01 +0100"}),
       false},
      {"quoted in a reply",
       packed({"> Disk report of the board", "> /dev/sda1 73% used",
               "> Posted 2027-01-04 23:59:01 +0100", "Fill it up!"}),
       false},
      {"our start and more on the same line",
       packed({"Disk report of the board", "/dev/sda1 73% used",
               "Posted 2027-01-04 23:59:01 +0100 and more"}),
       false},
  };
  const Keyed our = keyOf(ours);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Keyed returned = keyOf(row.returned);
    // Comparing at line ends lets a board add lines below our text, such as a signature. It also
    // refuses our text when more follows on its last line, because the value matches in the middle
    // of that line, where nothing is reported.
    const bool known = std::find(returned.atLineEnds.begin(), returned.atLineEnds.end(),
                                 our.whole) != returned.atLineEnds.end();
    EXPECT_EQ(known, row.known);
  }
}

TEST(ReturnKey, AKeyDoesNotHangOnHowThePiecesCome) {
  // Holds the things that a cut may split: a long "@" line, a long run of blanks, Ctrl-A with the
  // character after it, CR LF and a tear line. The literal is broken up where a hexadecimal digit
  // would otherwise be read into "\xE3".
  const std::string text = "@MSGID: " + std::string(200, 'i') + "\xE3" + std::string(150, ' ') +
                           "\xE3" + std::string(300, 'a') + "\xE3" + "b\x01Zc\r\n--- x\xE3" +
                           "after";
  const Keyed whole = keyOf(text, text.size());
  // With pieces of 1 byte each marker arrives split, so the key has to remember a half-read one
  // from one add to the next.
  for (const std::size_t piece : {1, 2, 3, 96, 97, 98, 199}) {
    SCOPED_TRACE(piece);
    const Keyed pieces = keyOf(text, piece);
    EXPECT_EQ(pieces.whole, whole.whole);
    EXPECT_EQ(pieces.atLineEnds, whole.atLineEnds);
  }
  EXPECT_EQ(whole.whole.length, 302U);  // 300 a, b and c; the @ line, Ctrl-A Z and the tear out
}

TEST(ReturnKey, TheStampIsALineOfItsOwnAboveTheTearLine) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> stamp;
  };
  const std::string stamp = "Posted 2027-01-04 23:59:01 +0100";
  // Blanks behind the stamp are cut off, but a word behind it or a quote mark before it makes the
  // line no stamp. In the last row the seconds are "0l" with a letter l, so the form of each digit
  // is checked too.
  const Row rows[] = {
      {"where tolbrix puts it", packed({"text", stamp, "---"}), stamp},
      {"with blanks behind it", packed({"text", stamp + "   "}), stamp},
      {"west of UTC", packed({"Posted 2027-01-04 23:59:01 -0500"}),
       "Posted 2027-01-04 23:59:01 -0500"},
      {"quoted", packed({"> " + stamp}), std::nullopt},
      {"quoted with initials", packed({" AB> " + stamp}), std::nullopt},
      {"below the tear line", packed({"text", "---", stamp}), std::nullopt},
      {"a word after it", packed({stamp + " x"}), std::nullopt},
      {"a letter for a digit", packed({"Posted 2027-01-04 23:59:0l +0100"}), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(keyOf(row.text).stamp, row.stamp);
  }
}

}  // namespace
}  // namespace tolbrix::check
