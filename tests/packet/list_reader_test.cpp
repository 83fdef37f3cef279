#include "packet/list_reader.h"

#include <gtest/gtest.h>

#include "support/printers.h"

#include "support/read_lines.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::linesOf;
using Lines = std::vector<std::string>;

const std::string L254(254, 'x');
const std::string L255(255, 'x');

TEST(ReadLine, LineEnds) {
  struct Row {
    const char* name;
    std::string bytes;
    Lines lines;
  };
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
      {"0xE3, tabs and control bytes pass", "a\xE3\tb\x01\x7F\xFF\r\n", {"a\xE3\tb\x01\x7F\xFF"}},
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
  for (std::size_t i = 0; bytes.size() < 3 * READ_AHEAD_BYTES; ++i) {
    const std::string line(i % (MAX_LINE_BYTES + 1), static_cast<char>('a' + i % 26));
    bytes += line + (i % 2 == 0 ? "\r\n" : "\n");
    expected.push_back(line);
  }
  EXPECT_EQ(linesOf(bytes), expected);
}

TEST(ReadLine, CrLfSplitByThePieceBoundaryIsOneLineEnd) {
  // 64 KiB minus one byte of short lines, then CR LF across the boundary.
  std::string bytes;
  while (bytes.size() + 12 < READ_AHEAD_BYTES - 1)
    bytes += "0123456789\r\n";
  const std::string last(READ_AHEAD_BYTES - 1 - bytes.size(), 'y');
  bytes += last + "\r\n" + "after";
  const Lines lines = linesOf(bytes);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[lines.size() - 2], last);
  EXPECT_EQ(lines.back(), "after");
}

TEST(ListReaderOpen, Failures) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder / "FOLDER");
  struct Row {
    const char* name;
    std::string fileName;
    ErrorNumber number;
  };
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

}  // namespace
}  // namespace tolbrix
