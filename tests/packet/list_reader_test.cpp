/*
 * Checks how the reader splits a text into lines of at most 255 bytes: which bytes end a line,
 * what is dropped after a cut, and that the cut comes after conversion to code page 437. The same
 * rows are read in pieces of several sizes, since where a piece ends must not show in the result.
 * Further tests cover the report of characters that became "?", the errors of opening, and
 * countLines, which reads the file once ahead of the delivery. Expected lines are mostly written
 * out by hand, otherwise built beside the input or taken from a second way of reading.
 */
#include "packet/list_reader.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/printers.h"

#include "platform/cp437.h"
#include "support/numbered_lines.h"
#include "support/read_lines.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::linesOf;
using test::numberedLines;
using Lines = std::vector<std::string>;

// One byte short of a full line, so the next byte a row adds is the 255th, the one at which the
// line is cut.
const std::string L254(254, 'x');
const std::string L255(255, 'x');

TEST(ReadLine, LineEnds) {
  struct Row {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // CR LF is one line end, while CR, LF and the pair LF CR count byte by byte. The end of the text
  // adds no empty line after a final line end. The NUL row gives its length because a string made
  // from a bare literal would stop at the NUL.
  const Row rows[] = {
      {"empty file", "", {}},
      {"CR LF", "abc\r\ndef\r\n", {"abc", "def"}},
      {"bare LF", "abc\ndef\n", {"abc", "def"}},
      {"bare CR", "abc\rdef", {"abc", "def"}},
      {"LFs after CR LF are empty lines", "abc\r\n\n\ndef", {"abc", "", "", "def"}},
      {"CR CR LF", "abc\r\r\ndef", {"abc", "", "def"}},
      {"LF CR LF", "abc\n\r\ndef", {"abc", "", "def"}},
      {"CR LF CR LF", "abc\r\n\r\ndef", {"abc", "", "def"}},
      {"LF CR is two line ends", "abc\n\rdef", {"abc", "", "def"}},
      {"no line end at the end", "abc\r\ndef", {"abc", "def"}},
      {"a lone line end", "\r\n", {""}},
      {"text ends at Ctrl-Z after CR LF",
       "abc\r\n\x1A"
       "def\r\n",
       {"abc"}},
      {"Ctrl-Z inside a line",
       "ab\x1A"
       "cd\r\n",
       {"ab"}},
      {"Ctrl-Z first",
       "\x1A"
       "abc",
       {}},
      {"tabs and control bytes pass, 0xE3 becomes pi",
       "a\xE3\tb\x01\x7F\xFF\r\n",
       {"api\tb\x01\x7F\xFF"}},
      {"NUL bytes pass", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(linesOf(row.bytes), row.lines);
  }
}

TEST(ReadLine, CutAfterMaxLineBytes) {
  struct Row {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // A line end right after the 255th byte belongs to the full line and gives no empty one. If the
  // 255th byte is a blank, tab or quote, the blanks and tabs behind it are dropped, and a line end
  // after those still belongs to the cut line: 254 letters, three blanks and CR LF give one line.
  // After a letter or a comma nothing is dropped, so ", z" at the cut leaves " z".
  const Row rows[] = {
      {"255 letters then CR LF is one line", L255 + "\r\nz", {L255, "z"}},
      {"255 letters then LF is one line", L255 + "\nz", {L255, "z"}},
      {"255 letters then CR is one line", L255 + "\rz", {L255, "z"}},
      {"254 and a blank then CR LF", L254 + " \r\nz", {L254 + " ", "z"}},
      {"cut at a blank drops following blanks and tabs", L254 + "  \t z", {L254 + " ", "z"}},
      {"cut at a tab drops following blanks", L254 + "\t  z", {L254 + "\t", "z"}},
      {"cut at a quote drops following blanks", L254 + "\"  z", {L254 + "\"", "z"}},
      {"a quote after the cut is kept", L254 + " \"z", {L254 + " ", "\"z"}},
      {"blanks then CR LF after a cut", L254 + "   \r\nz", {L254 + " ", "z"}},
      {"a comma after a cut is kept", L254 + " ,z", {L254 + " ", ",z"}},
      {"cut at a comma keeps what follows", L254 + ", z", {L254 + ",", " z"}},
      {"cut at a letter keeps following blanks", L255 + "  z", {L255, "  z"}},
      {"300 letters", std::string(300, 'x') + "\r\n", {L255, std::string(45, 'x')}},
      {"cut then Ctrl-Z",
       L255 + "\x1A"
              "z",
       {L255}},
      {"cut then two line ends", L255 + "\r\n\r\nz", {L255, "", "z"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(linesOf(row.bytes), row.lines);
  }
}

TEST(ReadLine, LinesAcrossReadAheadPieces) {
  // Lines of every length up to the limit, ending in CR LF and LF by turns, so that the piece
  // boundaries fall inside lines and line ends at many places.
  std::string bytes;
  Lines expected;
  for (std::size_t i = 0; bytes.size() < 3 * READ_PIECE_BYTES; ++i) {
    // The modulus is one more than the limit so that full lines occur: i = 255 gives 255 letters
    // and i = 256 an empty line. The changing letter makes a lost or doubled line show up in the
    // comparison.
    const std::string line(i % (MAX_LINE_BYTES + 1), static_cast<char>('a' + i % 26));
    bytes += line + (i % 2 == 0 ? "\r\n" : "\n");
    expected.push_back(line);
  }
  EXPECT_EQ(linesOf(bytes), expected);
}

TEST(ReadLine, CrLfSplitByThePieceBoundaryIsOneLineEnd) {
  // 64 KiB minus one byte of short lines, then CR LF across the boundary.
  std::string bytes;
  // Leaves at most 12 bytes to fill. With 65,536-byte pieces the loop stops at 65,532 bytes, and
  // the line below adds three letters.
  while (bytes.size() + 12 < READ_PIECE_BYTES - 1)
    bytes += "0123456789\r\n";
  // Fills up to one byte before the boundary, so that CR is the last byte of the first piece and
  // LF the first of the second.
  const std::string last(READ_PIECE_BYTES - 1 - bytes.size(), 'y');
  bytes += last + "\r\n" + "after";
  const Lines lines = linesOf(bytes);
  // Guards the index below, which would wrap around with fewer than two lines.
  ASSERT_GE(lines.size(), 2U);
  // Had the split pair counted as two line ends, an empty line would stand here.
  EXPECT_EQ(lines[lines.size() - 2], last);
  EXPECT_EQ(lines.back(), "after");
}

// Leaves room for two more bytes, for characters that end at the cut.
const std::string L253(253, 'x');

TEST(ReadLine, AUtf8FileIsCutAfterItsConversion) {
  struct Row {
    const char* name;
    std::string utf8;
    Lines lines;
  };
  // Room is counted in converted bytes, not in those of the file. After 253 letters, two accented
  // letters fill the line although they take four bytes, and the third opens the next one. An
  // ellipsis becomes three dots, of which one still fits after 254 letters. The blank rule also
  // looks at the converted byte: a typographic quote acts as a plain one, while a no-break space,
  // 0xFF, is neither a blank before the cut nor dropped after it.
  const Row rows[] = {
      {"a two-byte letter as the 255th byte", L254 + "\xC3\xA9\r\nz", {L254 + "\x82", "z"}},
      {"two-byte letters around the cut",
       L253 + "\xC3\xA9\xC3\xA9\xC3\xA9z",
       {L253 + "\x82\x82", "\x82z"}},
      {"a four-byte character counts one", L254 + "\xF0\x9F\x98\x80\r\n", {L254 + "?"}},
      {"an ellipsis is cut among its dots", L254 + "\xE2\x80\xA6\r\n", {L254 + ".", ".."}},
      {"a typographic quote cut drops the blanks", L254 + "\xE2\x80\x9C  z", {L254 + "\"", "z"}},
      {"a no-break space is no blank", L254 + "\xC2\xA0  z", {L254 + "\xFF", "  z"}},
      {"a byte-order mark takes no room", "\xEF\xBB\xBF" + L255 + "\r\nz", {L255, "z"}},
      {"a combining accent takes no room", L254 + "e\xCC\x81z", {L254 + "e", "z"}},
      {"line ends are the same",
       "a\xC3\xA9\r\n\xC3\xA9\n\xC3\xA9\r\xC3\xA9",
       {"a\x82", "\x82", "\x82", "\x82"}},
      {"ctrl-z ends the text", "\xC3\xA9\x1A\xC3\xA9", {"\x82"}},
      {"0xE3 never reaches the text", "a\xE3\x80\x80 \xCF\x80r\xC2\xB2", {"a? pir\xFD"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(test::readListFile(row.utf8, ListEncoding::UTF8).lines, row.lines);
  }
}

TEST(ReadLine, PiOfACodePage437FileIsSpelledOutBeforeTheLineIsCut) {
  // 0xE3 would end the line in every reader: "Area pi\xFD is small." would arrive as two lines.
  struct Row {
    const char* name;
    std::string cp437;
    Lines lines;
  };
  // Two bytes for one can push a line over the limit. After 254 letters the "p" is the 255th byte
  // and the "i" starts the next line; after 253 the whole "pi" fits. None of these texts is UTF-8
  // with a multi-byte character before Ctrl-Z, so detection also ends at code page 437.
  const Row rows[] = {
      {"inside a line", "Area \xE3\xFD is small.\r\n\xB3", {"Area pi\xFD is small.", "\xB3"}},
      {"as the 255th byte", L254 + "\xE3\r\nz\xB3", {L254 + "p", "i", "z\xB3"}},
      {"two that end at the cut", L253 + "\xE3\xE3z\xB3", {L253 + "pi", "piz\xB3"}},
      {"nothing else", std::string(300, '\xE3'),
       [] {
         std::string pis;
         for (int i = 0; i < 300; ++i)
           pis += "pi";
         // 300 times "pi" is 600 bytes, cut into 255, 255 and 90. As 255 is odd, the first cut
         // falls between "p" and "i", and the second line starts with "i".
         return Lines{pis.substr(0, 255), pis.substr(255, 255), pis.substr(510)};
       }()},
      {"behind the first Ctrl-Z it is no text", "a\x1A\xE3", {"a"}},
  };
  for (const Row& row : rows) {
    for (const ListEncoding encoding : {ListEncoding::DETECT, ListEncoding::CP437}) {
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{2}, std::size_t{3}, READ_PIECE_BYTES}) {
        SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
        const test::ReadOutcome outcome = test::readListFile(row.cp437, encoding, piece);
        EXPECT_EQ(outcome.lines, row.lines);
        EXPECT_EQ(outcome.encoding, ListEncoding::CP437);
      }
    }
  }
}

TEST(ReadLine, AUtf8FileReadsAsItsConversionInPiecesOfAnySize) {
  // Lines of every length with multi-byte characters everywhere, cuts among them.
  std::string utf8;
  for (std::size_t i = 0; utf8.size() < 20'000; ++i) {
    for (std::size_t n = 0; n < i % 300; ++n)
      utf8 += n % 7 == 0 ? "\xE2\x80\x94" : n % 5 == 0 ? "\xC3\xA4" : n % 11 == 0 ? " " : "o";
    utf8 += i % 3 == 0 ? "\r\n" : "\n";
  }
  // The expected lines come from converting the whole text at once and then splitting it, a way on
  // which no piece boundary can fall inside a UTF-8 character.
  const Lines converted = linesOf(utf8ToCp437(utf8));
  // Pieces of one or two bytes cannot hold a three-byte character whole, so the reader has to
  // carry its start over to the next piece.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{61}, READ_PIECE_BYTES}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(test::readListFile(utf8, ListEncoding::UTF8, piece).lines, converted);
  }
}

TEST(ReadLine, TellsTheLineOfTheFirstCharacterWithoutAForm) {
  struct Row {
    const char* name;
    std::string utf8;
    std::uint64_t count;
    // Counted from 1 in delivered lines, not in line ends of the file; 0 if nothing was replaced.
    std::uint64_t line;
    char32_t first;
  };
  const std::string snowman = "\xE2\x98\x83";
  const Row rows[] = {
      {"none", "caf\xC3\xA9\r\n", 0, 0, 0},
      {"in the first line", snowman + "\r\n" + snowman, 2, 1, 0x2603},
      {"after empty lines", "\xC3\xA9\r\n\r\n\n\r\n\xF0\x9F\x98\x80 " + snowman, 2, 5, 0x1F600},
      {"the rest of a cut line is a line of its own", L255 + "x" + snowman + "\r\n", 1, 2, 0x2603},
      {"just before a cut", L254 + snowman + "z", 1, 1, 0x2603},
      {"after three thousand lines", numberedLines(3000, {.lineEnd = "\n"}) + "\xC3\xA9" + snowman,
       1, 3001, 0x2603},
  };
  for (const Row& row : rows) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4}, READ_PIECE_BYTES}) {
      SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
      const UnmappedReport unmapped =
          test::readListFile(row.utf8, ListEncoding::DETECT, piece).unmapped;
      EXPECT_EQ(unmapped.count, row.count);
      EXPECT_EQ(unmapped.firstLine, row.line);
      EXPECT_EQ(static_cast<std::uint32_t>(unmapped.first), static_cast<std::uint32_t>(row.first));
    }
  }
}

TEST(ReadLine, TellsTheLineOfTheFirstQuestionMarkOfAByteEncoding) {
  struct Row {
    const char* name;
    std::string bytes;
    ListEncoding encoding;
    std::uint64_t line;
    std::string lineText;  // the line that holds the "?"
    Unmapped firstKind;
    char32_t first;
  };
  const Row rows[] = {
      {"cut after its conversion", L254 + "\x80\x8Az", ListEncoding::WINDOWS_1252, 2, "UR?z",
       Unmapped::CHARACTER, 0x160},
      {"an undefined byte", "ok\r\n\x9D", ListEncoding::WINDOWS_1252, 2, "?",
       Unmapped::UNDEFINED_BYTE, 0x9D},
      {"a C1 control after three thousand lines", numberedLines(3000, {.lineEnd = "\n"}) + "\x85",
       ListEncoding::LATIN_1, 3001, "?", Unmapped::CHARACTER, 0x85},
  };
  for (const Row& row : rows) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4}, READ_PIECE_BYTES}) {
      SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
      const test::ReadOutcome outcome = test::readListFile(row.bytes, row.encoding, piece);
      EXPECT_EQ(outcome.unmapped.count, 1U);
      // Must hold before the next line, which subtracts 1 to get from a line number to an index.
      ASSERT_EQ(outcome.unmapped.firstLine, row.line);
      EXPECT_EQ(outcome.lines.at(row.line - 1), row.lineText);
      EXPECT_EQ(outcome.unmapped.firstKind, row.firstKind);
      EXPECT_EQ(static_cast<std::uint32_t>(outcome.unmapped.first),
                static_cast<std::uint32_t>(row.first));
    }
  }
}

TEST(ListReaderOpen, Failures) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder / "FOLDER");
  struct Row {
    const char* name;
    std::string fileName;
    ErrorNumber number;
  };
  // The system gives the same error for a missing file and a missing folder, so the two rows check
  // that they are told apart. A folder can be opened for reading like a file, yet it must be
  // refused at the opening and not at the first read.
  const Row rows[] = {
      {"no name", "", ErrorNumber::BAD_FILE_NAME},
      {"no such file", (folder / "NOTHERE.TXT").string(), ErrorNumber::FILE_NOT_FOUND},
      {"no such folder", (folder / "NOFOLDER/NOTES.TXT").string(), ErrorNumber::PATH_NOT_FOUND},
      {"a folder", (folder / "FOLDER").string(), ErrorNumber::PATH_ACCESS},
      {"a name too long", (folder / std::string(300, 'N')).string(), ErrorNumber::BAD_FILE_NAME},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(test::failureOf([&] { ListReader::open(row.fileName); }),
              (RunError{row.number, Location::LIST_OPEN}));
  }
}

TEST(CountLines, CountsTheLinesTheReaderDeliversAndDeliversThemAgain) {
  const std::string snowman = "\xE2\x98\x83";
  struct Row {
    const char* name;
    std::string bytes;
    ListEncoding encoding;
  };
  // The rows gather what could make two readings differ: cuts, dropped blanks, text behind Ctrl-Z,
  // a decision that falls late, and characters that grow or shrink in conversion.
  const Row rows[] = {
      {"empty file", "", ListEncoding::DETECT},
      {"line ends of every kind", "abc\r\n\n\ndef\rghi\n\r\njkl", ListEncoding::DETECT},
      {"cuts", L255 + "\r\n\r\n" + std::string(300, 'x') + L254 + "  \t z", ListEncoding::DETECT},
      {"Ctrl-Z ends the text", "abc\r\n\x1A" + numberedLines(5), ListEncoding::DETECT},
      {"UTF-8 cut after its conversion", L253 + "\xC3\xA9\xC3\xA9\xC3\xA9z\r\n" + snowman,
       ListEncoding::DETECT},
      {"UTF-8 decided far behind the start",
       numberedLines(2000, {.lineEnd = "\n"}) + L254 + "\xE2\x80\xA6" + snowman,
       ListEncoding::DETECT},
      {"a byte-order mark", "\xEF\xBB\xBF" + L255 + "\r\nz", ListEncoding::DETECT},
      {"code page 437 decided late", numberedLines(2000) + "\x84rger\r\n", ListEncoding::DETECT},
      {"UTF-8 as asked", "caf\xE9\r\n" + snowman, ListEncoding::UTF8},
      {"code page 437 as asked", "caf\xC3\xA9\r\n", ListEncoding::CP437},
      {"Windows-1252 cut after its conversion", L254 + "\x80\x81z\r\n\x8A",
       ListEncoding::WINDOWS_1252},
      {"Latin-1 as asked", "caf\xE9\r\n\x85", ListEncoding::LATIN_1},
  };
  for (const Row& row : rows) {
    for (const std::size_t piece : {std::size_t{7}, READ_PIECE_BYTES}) {
      SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
      // The reference is a reading without a count before it.
      const test::ReadOutcome once = test::readListFile(row.bytes, row.encoding, piece);
      test::TempFolder folder;
      folder.writeFile("LIST.TXT", row.bytes);
      ListReader reader(openForReading((folder / "LIST.TXT").string(), Location::LIST_OPEN), piece,
                        row.encoding);
      // A file that gives its length as 0 is read to its end as a pipe is, once.
      ASSERT_EQ(reader.readsTwice(), !row.bytes.empty());
      if (row.bytes.empty()) continue;
      // Counted before the first line is taken; the loop below must then start at the first line
      // again.
      EXPECT_EQ(reader.countLines(), once.lines.size());
      Lines again;
      while (!reader.atEnd())
        again.push_back(test::nextLine(reader));
      EXPECT_EQ(again, once.lines);
      EXPECT_EQ(reader.encoding(), once.encoding);
      // The counting pass meets the same characters, so a report that was not started afresh would
      // come out doubled.
      EXPECT_EQ(reader.unmapped().count, once.unmapped.count);
      EXPECT_EQ(reader.unmapped().firstLine, once.unmapped.firstLine);
    }
  }
}

TEST(CountLines, TheSecondReadingStopsWhereTheFileEndedWhenItWasOpened) {
  test::TempFolder folder;
  folder.writeFile("LIST.TXT", numberedLines(10));
  ListReader reader = ListReader::open((folder / "LIST.TXT").string());
  // The stream is a temporary and closes at the end of the statement, so the added lines are in
  // the file before the count begins.
  std::ofstream(folder / "LIST.TXT", std::ios::app) << numberedLines(500);
  EXPECT_EQ(reader.countLines(), 10U);
  // Grows the file once more between the two passes, so the second has to keep to the length from
  // the opening as well and not measure anew.
  std::ofstream(folder / "LIST.TXT", std::ios::app) << numberedLines(500);
  Lines lines;
  while (!reader.atEnd())
    lines.push_back(test::nextLine(reader));
  EXPECT_EQ(lines, linesOf(numberedLines(10)));
}

}  // namespace
}  // namespace tolbrix
