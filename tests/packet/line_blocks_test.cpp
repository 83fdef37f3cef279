// The block transform of the list file's lines, held byte for byte against the plain line loop.
#include "packet/line_blocks.h"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmdline/reply_settings.h"
#include "packet/layout.h"
#include "packet/list_reader.h"
#include "packet/message_text.h"
#include "support/collecting_outlet.h"
#include "support/hex_rows.h"
#include "support/numbered_lines.h"
#include "support/printers.h"
#include "support/test_bytes.h"

namespace tolbrix {
namespace {

using test::memoryFile;

// Each test runs on every path of blocks that the processor has.
class LineBlocksTest : public testing::TestWithParam<LinePath> {
 protected:
  void SetUp() override {
    if (!runsHere(GetParam())) GTEST_SKIP() << "the processor cannot take this path";
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, LineBlocksTest, testing::Values(LinePath::SSE2),
                         [](const testing::TestParamInfo<LinePath>& /*info*/) { return "Sse2"; });

// What a conversion gave: the messages built before it ended, how it ended, and what the reader
// told of the characters without a form.
struct Converted {
  std::string messages;
  std::size_t count = 0;
  std::optional<RunError> failure;
  UnmappedReport unmapped;
};

const MessageHeader& fixedHeader() {
  static const MessageHeader header = buildMessageHeader(defaultSettings(), {1'700'000'000, 0});
  return header;
}

Converted convert(const std::string& bytes, LinePath path, std::size_t pieceBytes,
                  ListEncoding encoding, const UniqueMarks& marks = {}) {
  ListReader reader(memoryFile(bytes), pieceBytes, encoding, path);
  test::CollectingOutlet outlet;
  Converted converted;
  try {
    convertListFile(reader, fixedHeader(), outlet, marks);
  } catch (const RunError& failure) {
    converted.failure = failure;
  }
  for (const std::string& message : outlet.messages)
    converted.messages += message;
  converted.count = outlet.messages.size();
  converted.unmapped = reader.unmapped();
  return converted;
}

// The conversion of the bytes on the path is the plain loop's, byte for byte.
void expectAsPlain(const std::string& bytes, LinePath path,
                   std::size_t pieceBytes = READ_PIECE_BYTES,
                   ListEncoding encoding = ListEncoding::CP437, const UniqueMarks& marks = {}) {
  const Converted plain = convert(bytes, LinePath::PLAIN, pieceBytes, encoding, marks);
  const Converted blocks = convert(bytes, path, pieceBytes, encoding, marks);
  EXPECT_EQ(blocks.failure, plain.failure);
  EXPECT_EQ(blocks.count, plain.count);
  EXPECT_BYTES_EQ(plain.messages, blocks.messages);
  EXPECT_EQ(blocks.unmapped.count, plain.unmapped.count);
  EXPECT_EQ(blocks.unmapped.first, plain.unmapped.first);
  EXPECT_EQ(blocks.unmapped.firstLine, plain.unmapped.firstLine);
}

// The lines of text that the plain rules make, each ended by LINE_END, for text whose lines are
// all short and end in CR LF, CR or LF.
std::string withLineEnds(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += LINE_END;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST_P(LineBlocksTest, TakesWholeLinesAsThePlainRulesMakeThem) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"60-byte lines, CR LF", test::numberedLines(40)},
      {"60-byte lines, LF", test::numberedLines(40, {.lineEnd = "\n"})},
      {"60-byte lines, CR", test::numberedLines(40, {.lineEnd = "\r"})},
      {"8-byte lines", test::numberedLines(200, {.prefix = "L", .width = 8})},
      {"empty lines of every end", std::string(300, '\n') + std::string(300, '\r') +
                                       test::numberedLines(1) + std::string(20, '\n')},
      {"LF CR and CR CR LF", test::numberedLines(30, {.lineEnd = "\n\r\r\r\n"})},
      {"lines of 254 bytes", test::numberedLines(10, {.width = 254})},
      {"0xE3, tabs and NULs", test::numberedLines(30, {.prefix = std::string_view("\xE3\t\0", 3)})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Room for every line, so that only the end of the bytes stops the lines.
    std::string out(row.text.size() + 2 * LINE_BLOCK_BYTES, '\x55');
    const PlainLines taken =
        takePlainLines(GetParam(), row.text.data(), row.text.size(), out.data(), out.size(), 1000);
    // All but the last lines, which end within the two blocks that a block looks past.
    EXPECT_GT(taken.lines, 0U);
    EXPECT_GE(taken.read + 2 * LINE_BLOCK_BYTES + MAX_LINE_BYTES, row.text.size());
    const std::string read = row.text.substr(0, taken.read);
    EXPECT_BYTES_EQ(withLineEnds(read), out.substr(0, taken.written));
    const std::string expected = withLineEnds(read);
    EXPECT_EQ(static_cast<std::size_t>(std::count(expected.begin(), expected.end(), LINE_END)) -
                  static_cast<std::size_t>(std::count(read.begin(), read.end(), '\xE3')),
              taken.lines);
  }
}

TEST_P(LineBlocksTest, TakesNoMoreLinesThanAskedNorWritesPastItsRoom) {
  const std::string text = test::numberedLines(400, {.prefix = "L", .width = 8, .lineEnd = "\n"});
  for (const std::size_t most : {std::size_t{1}, std::size_t{6}, std::size_t{7}, std::size_t{96}}) {
    SCOPED_TRACE(most);
    std::string out(4000, '\x55');
    const PlainLines taken =
        takePlainLines(GetParam(), text.data(), text.size(), out.data(), out.size(), most);
    EXPECT_EQ(taken.lines, most);
    EXPECT_EQ(taken.read, 9 * most);
  }
  for (const std::size_t room :
       {std::size_t{0}, std::size_t{127}, std::size_t{128}, std::size_t{300}, std::size_t{1000}}) {
    SCOPED_TRACE(room);
    std::string out(room + 64, '\x55');
    const PlainLines taken =
        takePlainLines(GetParam(), text.data(), text.size(), out.data(), room, 1000);
    EXPECT_LE(taken.written, room);
    EXPECT_EQ(out.substr(room), std::string(64, '\x55'));
  }
}

// A line near the cut is left to the plain loop, which cuts it; a CR LF that a block edge splits
// is one line end all the same.
TEST_P(LineBlocksTest, LinesAroundTheCutWithTheirEndAtEveryPlaceOfABlock) {
  const std::string ends[] = {"\r\n", "\n", "\r", " \r\n", "\t  \r\n", "\"\n\n", "\n\r"};
  for (std::size_t shift = 0; shift < LINE_BLOCK_BYTES; ++shift) {
    for (const std::size_t length : {254, 255, 256}) {
      for (const std::string& end : ends) {
        SCOPED_TRACE(testing::Message() << "shift " << shift << ", length " << length);
        const std::string text = std::string(shift, 's') + "\r\n" + std::string(length, 'x') + end +
                                 test::numberedLines(20);
        expectAsPlain(text, GetParam());
        // And with the piece's end there too.
        expectAsPlain(text, GetParam(), shift + length);
      }
    }
  }
}

TEST_P(LineBlocksTest, CtrlZAtEveryOffsetOfABlockEndsTheTextThere) {
  const std::string texts[] = {
      test::numberedLines(40, {.prefix = "L", .width = 8}),
      test::numberedLines(40, {.lineEnd = "\n"}),
      test::numberedLines(200, {.width = 1, .lineEnd = "\r"}),
  };
  for (const std::string& text : texts) {
    for (std::size_t at = 0; at < 3 * LINE_BLOCK_BYTES; ++at) {
      SCOPED_TRACE(at);
      std::string cut = text;
      cut[at] = TEXT_END;
      expectAsPlain(cut, GetParam());
      // Behind a CR, whose LF the Ctrl-Z takes the place of.
      cut.insert(at, "\r");
      expectAsPlain(cut, GetParam());
    }
  }
}

// The 96th line of a message, after which the next is begun, ends at every place of a block:
// before a line that follows, before the text's end, and before a stamp of /U.
TEST_P(LineBlocksTest, CloseOffsAtEveryPlaceOfABlock) {
  const UniqueMarks stamped{"Posted 2023-11-14 22:13:20 +0000", PartNumbering::RUNNING, 0};
  for (std::size_t shift = 0; shift < LINE_BLOCK_BYTES; ++shift) {
    for (const std::size_t width : {0, 9, 63, 64}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << ", width " << width);
      const std::string first(shift, 'f');
      for (const int lines : {96, 97, 191}) {
        const std::string text =
            first + "\r\n" + test::numberedLines(lines - 1, {.prefix = "", .width = width});
        expectAsPlain(text, GetParam());
      }
      expectAsPlain(first + "\n" + test::numberedLines(250, {.prefix = "", .width = width}),
                    GetParam(), READ_PIECE_BYTES, ListEncoding::CP437, stamped);
    }
  }
}

// Text made of what the line rules look at, in pieces of every size: long and short lines, every
// line end, Ctrl-Z now and then, 0xE3; and UTF-8, Windows-1252 and Latin-1, whose "?" the line
// count must find.
TEST_P(LineBlocksTest, RandomTextInRandomPieces) {
  std::mt19937 random(20261225);
  const std::string alphabet[] = {
      "x",   "x",    "x",    "x",  "x",  "x",    " ",        "\t",
      "\"",  "\r\n", "\r\n", "\n", "\r", "\xE3", "\xC3\xA9", "\xE2\x98\x83",
      "\x1A"};
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const auto lineLength = std::uniform_int_distribution<int>(0, 300)(random);
    std::string text;
    while (text.size() < 20'000) {
      // Mostly plain bytes, with a line end about every lineLength of them.
      const auto pick = std::uniform_int_distribution<int>(0, lineLength + 10)(random);
      if (pick < lineLength) {
        text += static_cast<char>('a' + pick % 26);
      } else {
        const auto rare = std::uniform_int_distribution<std::size_t>(0, 200)(random);
        const std::size_t symbol =
            rare == 0 ? std::size(alphabet) - 1 : rare % (std::size(alphabet) - 1);
        text += alphabet[symbol];
      }
    }
    const std::size_t pieces[] = {1, 7, 64, 127, 128, 129, 4096, READ_PIECE_BYTES};
    const std::size_t piece = pieces[static_cast<std::size_t>(trial) % std::size(pieces)];
    const ListEncoding encoding = trial % 3 == 0 ? ListEncoding::UTF8 : ListEncoding::CP437;
    expectAsPlain(text, GetParam(), piece, encoding);
    // The same bytes taken as a byte encoding: each of their bytes beyond ASCII a character, some
    // spelled out in three bytes, some "?".
    if (trial % 3 == 1) {
      expectAsPlain(text, GetParam(), piece,
                    trial % 2 == 0 ? ListEncoding::WINDOWS_1252 : ListEncoding::LATIN_1);
    }
  }
}

}  // namespace
}  // namespace tolbrix
