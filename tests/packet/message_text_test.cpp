#include "packet/message_text.h"

#include <gtest/gtest.h>

#include "cmdline/reply_settings.h"
#include "packet/layout.h"
#include "support/collecting_outlet.h"
#include "support/hex_rows.h"
#include "support/numbered_lines.h"
#include "support/packet_bytes.h"
#include "support/printers.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::CollectingOutlet;
using test::headerBlock;
using test::messagesOf;
using test::numberedLine;
using test::numberedLines;
using test::TempFolder;
using test::WrittenMessage;

const MessageHeader& fixedHeader() {
  static const MessageHeader header = buildMessageHeader(defaultSettings(), {1'700'000'000, 0});
  return header;
}

// The messages that the list-file bytes become, as the outlet received them one by one.
std::vector<std::string> convert(const std::string& listBytes, const UniqueMarks& marks = {},
                                 const QwkeLines& qwke = {}) {
  TempFolder folder;
  folder.writeFile("LIST.TXT", listBytes);
  ListReader reader = ListReader::open((folder / "LIST.TXT").string());
  CollectingOutlet outlet;
  convertListFile(reader, fixedHeader(), outlet, marks, qwke);
  return outlet.messages;
}

const std::string STAMP = "Posted 2023-11-14 22:13:20 +0000";

// The marks of /U for a text of `lines` counted lines.
UniqueMarks counted(std::uint64_t lines) {
  return {STAMP, PartNumbering::OF_PARTS, partsFor(lines)};
}

// Each message of the list as the marks and the QWKE lines make it, beside the same message
// made with `plainMarks` alone, and the bytes that its header's block count covers.
struct MessagePair {
  WrittenMessage plain;
  WrittenMessage marked;
  std::size_t markedBytes;
};
std::vector<MessagePair> pairedMessages(const std::string& list, const UniqueMarks& plainMarks,
                                        const UniqueMarks& marks, const QwkeLines& qwke = {}) {
  const std::vector<std::string> plain = convert(list, plainMarks);
  const std::vector<std::string> marked = convert(list, marks, qwke);
  EXPECT_EQ(plain.size(), marked.size());
  std::vector<MessagePair> pairs;
  for (std::size_t m = 0; m < std::min(plain.size(), marked.size()); ++m)
    pairs.push_back(
        {messagesOf(plain[m], 0).at(0), messagesOf(marked[m], 0).at(0), marked[m].size()});
  return pairs;
}

std::size_t countedBytes(const WrittenMessage& message) {
  return std::stoul(std::string(fieldOf(message.header, header::BLOCK_COUNT))) * BLOCK_SIZE;
}

std::string joined(const std::vector<std::string>& messages) {
  std::string bytes;
  for (const std::string& message : messages)
    bytes += message;
  return bytes;
}

const std::string E3(1, LINE_END);

TEST(ConvertListFile, HelloEmptyLineBye) {
  const std::vector<std::string> messages = convert("Hello\r\n\r\nBye\r\n");
  ASSERT_EQ(messages.size(), 1U);
  const std::string text = "Hello" + E3 + E3 + "Bye" + E3 + "---" + E3 + std::string(TAGLINE) + E3 +
                           std::string(76, ' ');
  EXPECT_BYTES_EQ(headerBlock(fixedHeader(), 2) + text, messages[0]);
}

TEST(ConvertListFile, EmptyListFileGivesTheClosingLinesAlone) {
  for (const std::string& bytes : {std::string(), std::string("\x1A"
                                                              "Hello\r\n")}) {
    const std::vector<std::string> messages = convert(bytes);
    ASSERT_EQ(messages.size(), 1U);
    const std::string text = "---" + E3 + std::string(TAGLINE) + E3 + std::string(87, ' ');
    EXPECT_BYTES_EQ(headerBlock(fixedHeader(), 2) + text, messages[0]);
  }
}

TEST(ConvertListFile, TextEndingOnBlockBoundaryGetsNoFill) {
  // 86 bytes, its line end, the separator and the tagline make exactly 128.
  const std::vector<std::string> messages = convert(std::string(86, 'x') + "\r\n");
  ASSERT_EQ(messages.size(), 1U);
  ASSERT_EQ(messages[0].size(), 256U);
  EXPECT_EQ(fieldOf(messages[0], header::BLOCK_COUNT), "2     ");
  EXPECT_EQ(messages[0].back(), LINE_END);
}

TEST(ConvertListFile, HundredLinesOfSixtyBytes) {
  const std::vector<std::string> messages = convert(numberedLines(100));
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(fieldOf(messages[0], header::BLOCK_COUNT), "48    ");
  EXPECT_EQ(fieldOf(messages[1], header::BLOCK_COUNT), "4     ");
  EXPECT_EQ(messages[0].size(), 48U * BLOCK_SIZE);
  EXPECT_EQ(messages[1].size(), 4U * BLOCK_SIZE);
  // The fill: 5,911 bytes of text in the first, 322 in the second.
  EXPECT_EQ(messages[0].find_last_not_of(' '), BLOCK_SIZE + 5911 - 1);
  EXPECT_EQ(messages[1].find_last_not_of(' '), BLOCK_SIZE + 322 - 1);
}

// Which lines of the list file each message carries, and how each begins and ends.
TEST(ConvertListFile, SplitsAfterNinetySixLines) {
  struct Row {
    int lines;
    std::vector<int> carried;  // list-file lines in each message
  };
  const Row rows[] = {
      {0, {0}},      {1, {1}},        {95, {95}},         {96, {96}},
      {97, {96, 1}}, {190, {96, 94}}, {191, {96, 94, 1}}, {300, {96, 94, 94, 16}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    const std::vector<WrittenMessage> messages =
        messagesOf(joined(convert(numberedLines(row.lines))), 0);
    ASSERT_EQ(messages.size(), row.carried.size());
    int next = 1;
    for (std::size_t m = 0; m < messages.size(); ++m) {
      SCOPED_TRACE(m);
      const bool first = m == 0;
      const bool last = m + 1 == messages.size();
      std::vector<std::string> expected;
      if (!first) expected = {std::string(CONTINUATION_OPENING), " "};
      for (int i = 0; i < row.carried[m]; ++i)
        expected.push_back(numberedLine(next++));
      if (!last) expected.emplace_back(CONTINUATION_NOTE);
      expected.emplace_back(SEPARATOR);
      expected.emplace_back(TAGLINE);
      EXPECT_EQ(messages[m].lines, expected);
    }
    EXPECT_EQ(next, row.lines + 1);
  }
}

TEST(ConvertListFile, NinetySixLinesWithNoneAfterThemAreOneMessage) {
  // Lines behind the Ctrl-Z are no lines of the text.
  for (const std::string& bytes :
       {numberedLines(96), numberedLines(96) + "\x1A" + numberedLines(5)}) {
    const std::vector<std::string> messages = convert(bytes);
    ASSERT_EQ(messages.size(), 1U);
    // 96 lines of 61 bytes and the 41 bytes of "---" and the tagline: 5,897 bytes, 47 blocks.
    EXPECT_EQ(fieldOf(messages[0], header::BLOCK_COUNT), "48    ");
    EXPECT_EQ(messages[0].find(CONTINUATION_NOTE), std::string::npos);
    EXPECT_EQ(messages[0].find_last_not_of(' '), BLOCK_SIZE + 5897 - 1);
  }
}

TEST(ConvertListFile, HeadersOfOneRunDifferOnlyInTheBlockCount) {
  const std::vector<std::string> messages = convert(numberedLines(250, {.width = 200}));
  ASSERT_EQ(messages.size(), 3U);
  for (const std::string& message : messages) {
    EXPECT_EQ(message.size() % BLOCK_SIZE, 0U);
    std::string withoutCount = message.substr(0, BLOCK_SIZE);
    putField(withoutCount, header::BLOCK_COUNT, "");
    EXPECT_EQ(withoutCount, fixedHeader().block);
    EXPECT_EQ(std::stoul(std::string(fieldOf(message, header::BLOCK_COUNT))) * BLOCK_SIZE,
              message.size());
  }
  EXPECT_NE(fieldOf(messages[0], header::BLOCK_COUNT), fieldOf(messages[2], header::BLOCK_COUNT));
}

TEST(ConvertListFile, LineBytesPassButPiAndALineCountsOnce) {
  // A line of 0xE3 bytes would look like many lines to a reader: each becomes "pi", and the line
  // counts as one for the split.
  std::string bytes = std::string(10, '\xE3') + "\r\n";
  bytes += std::string("tab\there\x01\x7F") + "\r\n";
  bytes += numberedLines(95);
  const std::vector<std::string> messages = convert(bytes);
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(messages[0].substr(BLOCK_SIZE, 21), "pipipipipipipipipipi" + E3);
  EXPECT_NE(messages[0].find("tab\there\x01\x7F" + E3), std::string::npos);
}

TEST(ConvertListFile, TextOutgrowingItsStoreFailsBeforeTheMessageIsWritten) {
  // 96 lines of 255 bytes fill the store exactly; the continuation note no longer fits.
  TempFolder folder;
  folder.writeFile("LIST.TXT", numberedLines(200, {.width = 255}));
  ListReader reader = ListReader::open((folder / "LIST.TXT").string());
  CollectingOutlet outlet;
  EXPECT_EQ(test::failureOf([&] { convertListFile(reader, fixedHeader(), outlet); }),
            (RunError{ErrorNumber::OUT_OF_TEXT_SPACE, Location::MESSAGE_CLOSING}));
  EXPECT_EQ(outlet.messages.size(), 0U);
}

TEST(ConvertListFile, TheFullestMessageThatFitsTakesTheWholeStore) {
  // 96 lines of 254 bytes, the continuation note and the closing lines: 24,535 bytes, filled to
  // 192 blocks. The 97th line goes on in the next message.
  const std::vector<std::string> messages = convert(numberedLines(97, {.width = 254}));
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(messages[0].size(), BLOCK_SIZE + TEXT_STORE_BYTES);
  EXPECT_EQ(fieldOf(messages[0], header::BLOCK_COUNT), "193   ");
}

TEST(ConvertListFile, LinesOfOneHundredTwentyBytesNeverOutgrowTheStore) {
  const std::vector<std::string> messages = convert(numberedLines(500, {.width = 120}));
  EXPECT_EQ(messages.size(), 6U);
}

TEST(PartsFor, IsTheNumberOfMessagesTheConversionWrites) {
  for (int lines = 0; lines <= 400; ++lines) {
    SCOPED_TRACE(lines);
    EXPECT_EQ(partsFor(static_cast<std::uint64_t>(lines)), convert(numberedLines(lines)).size());
  }
}

// Where /U puts its stamp, and that the text splits where it splits without it.
TEST(ConvertUnique, TheStampIsTheLastLineAboveTheSeparatorAndCountsAsNoListLine) {
  struct Row {
    int lines;
    std::vector<std::string> subjects;
  };
  const Row rows[] = {
      {0, {"Message from Sysop"}},
      {96, {"Message from Sysop"}},
      {97, {"Message from Sysop (1/2)", "Message from Sysop (2/2)"}},
      {200, {"Message from Sysop (1/3)", "Message from Sysop (2/3)", "Message from Sysop (3/3)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    const std::vector<MessagePair> pairs =
        pairedMessages(numberedLines(row.lines), {}, counted(row.lines));
    ASSERT_EQ(pairs.size(), row.subjects.size());
    for (std::size_t m = 0; m < pairs.size(); ++m) {
      SCOPED_TRACE(m);
      const WrittenMessage& withStamp = pairs[m].marked;
      std::vector<std::string> lines = pairs[m].plain.lines;
      lines.insert(lines.end() - 2, STAMP);
      EXPECT_EQ(withStamp.lines, lines);
      EXPECT_EQ(fieldOf(withStamp.header, header::SUBJECT),
                fixedWidth(row.subjects[m], header::SUBJECT.width));
      // The block count covers the stamp.
      EXPECT_EQ(countedBytes(withStamp), pairs[m].markedBytes);
    }
  }
}

TEST(ConvertUnique, AListFileOfUnknownLengthNumbersItsPartsAsTheyCome) {
  const std::vector<std::string> many =
      convert(numberedLines(200), {STAMP, PartNumbering::RUNNING, 0});
  ASSERT_EQ(many.size(), 3U);
  for (std::size_t m = 0; m < many.size(); ++m) {
    EXPECT_EQ(fieldOf(many[m], header::SUBJECT),
              fixedWidth("Message from Sysop (" + std::to_string(m + 1) + ")", 25));
  }
  const std::vector<std::string> one = convert(numberedLines(96), {STAMP, PartNumbering::RUNNING});
  ASSERT_EQ(one.size(), 1U);
  EXPECT_EQ(fieldOf(one[0], header::SUBJECT), fixedWidth("Message from Sysop", 25));
}

TEST(ConvertUnique, TheStampTakesNoRoomOfTheLines) {
  // 9 lines of 255 bytes and 87 of 254 leave 32 bytes of the store: too few for the stamp's
  // line, and the message fits with it all the same, in one block more.
  std::string list;
  for (int i = 1; i <= 97; ++i)
    list += numberedLine(i, {.width = i <= 9 ? 255U : 254U}) + "\r\n";
  const std::vector<std::string> plain = convert(list);
  ASSERT_EQ(plain.size(), 2U);
  EXPECT_EQ(plain[0].size(), BLOCK_SIZE + TEXT_STORE_BYTES);
  const std::vector<std::string> fullest = convert(list, counted(97));
  ASSERT_EQ(fullest.size(), 2U);
  EXPECT_EQ(fullest[0].size(), 2 * BLOCK_SIZE + TEXT_STORE_BYTES);
  EXPECT_EQ(fieldOf(fullest[0], header::BLOCK_COUNT), "194   ");
  // And what fails without it fails the same way.
  TempFolder folder;
  folder.writeFile("LIST.TXT", numberedLines(200, {.width = 255}));
  ListReader reader = ListReader::open((folder / "LIST.TXT").string());
  CollectingOutlet outlet;
  EXPECT_EQ(test::failureOf([&] { convertListFile(reader, fixedHeader(), outlet, counted(200)); }),
            (RunError{ErrorNumber::OUT_OF_TEXT_SPACE, Location::MESSAGE_CLOSING}));
}

TEST(ConvertUnique, ATextThatNoLongerMakesTheCountedPartsStopsBeforeAFalseNumber) {
  struct Row {
    int counted;
    int lines;
    std::size_t written;  // the parts that are still true
  };
  // 300 lines make 4 parts.
  for (const Row row : {Row{96, 300, 0}, Row{200, 300, 2}, Row{300, 200, 2}, Row{300, 10, 0}}) {
    SCOPED_TRACE(std::to_string(row.counted) + " counted, " + std::to_string(row.lines) + " read");
    TempFolder folder;
    folder.writeFile("LIST.TXT", numberedLines(row.lines));
    ListReader reader = ListReader::open((folder / "LIST.TXT").string());
    CollectingOutlet outlet;
    EXPECT_EQ(test::failureOf([&] {
                convertListFile(reader, fixedHeader(), outlet,
                                counted(static_cast<std::uint64_t>(row.counted)));
              }),
              (RunError{ErrorNumber::INTERNAL, Location::LIST_RECOUNTED}));
    EXPECT_EQ(outlet.messages.size(), row.written);
  }
}

// Where /Q puts its QWKE lines, and that the text splits where it splits without them.
TEST(ConvertQwke, TheLinesOpenEveryPartAndCountAsNoListLines) {
  const std::string to = "The members of the disk committee";              // 33 characters
  const std::string subject = "Nightly report of the disks of the board";  // 40
  const std::string weekly = "Weekly traffic summary";                     // 22
  struct Row {
    const char* name;
    int lines;
    QwkeLines qwke;
    UniqueMarks marks;
    std::vector<std::vector<std::string>> opening;  // of each part
  };
  const Row rows[] = {
      {"none", 10, {}, UniqueMarks(), {{}}},
      {"the addressee", 10, {to, ""}, UniqueMarks(), {{"To: " + to, ""}}},
      {"the subject", 10, {"", subject}, UniqueMarks(), {{"Subject: " + subject, ""}}},
      {"both, the addressee first",
       10,
       {to, subject},
       UniqueMarks(),
       {{"To: " + to, "Subject: " + subject, ""}}},
      {"repeated in every part",
       200,
       {to, subject},
       UniqueMarks(),
       {{"To: " + to, "Subject: " + subject, ""},
        {"To: " + to, "Subject: " + subject, ""},
        {"To: " + to, "Subject: " + subject, ""}}},
      {"with the parts' numbers",
       200,
       {"", subject},
       counted(200),
       {{"Subject: " + subject + " (1/3)", ""},
        {"Subject: " + subject + " (2/3)", ""},
        {"Subject: " + subject + " (3/3)", ""}}},
      {"a text of one part has none",
       96,
       {"", subject},
       counted(96),
       {{"Subject: " + subject, ""}}},
      {"numbered as they come",
       200,
       {to, subject},
       {STAMP, PartNumbering::RUNNING, 0},
       {{"To: " + to, "Subject: " + subject + " (1)", ""},
        {"To: " + to, "Subject: " + subject + " (2)", ""},
        {"To: " + to, "Subject: " + subject + " (3)", ""}}},
      {"as they come, and of one part",
       96,
       {"", subject},
       {STAMP, PartNumbering::RUNNING, 0},
       {{"Subject: " + subject, ""}}},
      {"a subject that only the number cuts",
       200,
       {"", weekly},
       counted(200),
       {{"Subject: " + weekly + " (1/3)", ""},
        {"Subject: " + weekly + " (2/3)", ""},
        {"Subject: " + weekly + " (3/3)", ""}}},
      {"cut by the number as it comes",
       200,
       {"", weekly},
       {STAMP, PartNumbering::RUNNING, 0},
       {{"Subject: " + weekly + " (1)", ""},
        {"Subject: " + weekly + " (2)", ""},
        {"Subject: " + weekly + " (3)", ""}}},
      {"as it comes, of one part, whole in the header",
       96,
       {"", weekly},
       {STAMP, PartNumbering::RUNNING, 0},
       {{}}},
      {"a number that cuts blanks alone",
       200,
       {"", "Weekly report" + std::string(12, ' ')},
       counted(200),
       {{}, {}, {}}},
      {"cut at the longest value",
       10,
       {std::string(80, 't'), std::string(71, 's')},
       UniqueMarks(),
       {{"To: " + std::string(70, 't'), "Subject: " + std::string(70, 's'), ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<MessagePair> pairs =
        pairedMessages(numberedLines(row.lines), row.marks, row.marks, row.qwke);
    ASSERT_EQ(pairs.size(), row.opening.size());
    for (std::size_t m = 0; m < pairs.size(); ++m) {
      SCOPED_TRACE(m);
      const WrittenMessage& message = pairs[m].marked;
      std::vector<std::string> lines = pairs[m].plain.lines;
      lines.insert(lines.begin(), row.opening[m].begin(), row.opening[m].end());
      EXPECT_EQ(message.lines, lines);
      // The header is the same, the block count aside, which covers the lines.
      std::string header = message.header;
      std::string plainHeader = pairs[m].plain.header;
      putField(header, header::BLOCK_COUNT, "");
      putField(plainHeader, header::BLOCK_COUNT, "");
      EXPECT_EQ(header, plainHeader);
      EXPECT_EQ(countedBytes(message), pairs[m].markedBytes);
    }
  }
}

TEST(ConvertQwke, ATextOfUnknownLengthHasTheStoreOfACountedOne) {
  // 95 lines of 255 bytes and one of 218 outgrow the store with the closing lines, whether the
  // parts were counted or are numbered as they come: a text of one part gets no number.
  std::string list;
  for (int i = 1; i <= 95; ++i)
    list += numberedLine(i, {.width = 255}) + "\n";
  list += numberedLine(96, {.width = 218}) + "\n";
  const QwkeLines qwke{"", "Nightly report of the disks"};
  for (const UniqueMarks& marks : {counted(96), UniqueMarks{STAMP, PartNumbering::RUNNING, 0}}) {
    SCOPED_TRACE(static_cast<int>(marks.numbering));
    TempFolder folder;
    folder.writeFile("LIST.TXT", list);
    ListReader reader = ListReader::open((folder / "LIST.TXT").string());
    CollectingOutlet outlet;
    EXPECT_EQ(test::failureOf([&] { convertListFile(reader, fixedHeader(), outlet, marks, qwke); }),
              (RunError{ErrorNumber::OUT_OF_TEXT_SPACE, Location::MESSAGE_CLOSING}));
  }
}

TEST(ConvertQwke, TheLinesTakeNoRoomOfTheListLines) {
  // 41 lines of 255 bytes and 55 of 254, the continuation note and the closing lines fill the
  // store to its last byte. With the QWKE lines of the longest values, numbered or not (the
  // first part of a text of unknown length learns its number last), and the stamp, the message
  // fits all the same, in blocks more.
  std::string list;
  for (int i = 1; i <= 97; ++i)
    list += numberedLine(i, {.width = i <= 41 ? 255U : 254U}) + "\r\n";
  ASSERT_EQ(convert(list).at(0).size(), BLOCK_SIZE + TEXT_STORE_BYTES);
  const QwkeLines longest{std::string(70, 't'), std::string(70, 's')};
  for (const UniqueMarks& marks :
       {UniqueMarks{}, counted(97), UniqueMarks{STAMP, PartNumbering::RUNNING, 0}}) {
    SCOPED_TRACE(static_cast<int>(marks.numbering));
    const std::vector<std::string> plain = convert(list, marks);
    const std::vector<std::string> fullest = convert(list, marks, longest);
    ASSERT_EQ(fullest.size(), 2U);
    const std::vector<std::string> lines = messagesOf(fullest[0], 0).at(0).lines;
    ASSERT_EQ(lines.size(), messagesOf(plain[0], 0).at(0).lines.size() + 3);
    // Every line of the text is there: it ends as far behind as the QWKE lines are long.
    EXPECT_EQ(fullest[0].find_last_not_of(' '),
              plain[0].find_last_not_of(' ') + lines[0].size() + lines[1].size() + 3);
  }
  // And what fails without them fails the same way.
  TempFolder folder;
  folder.writeFile("LIST.TXT", numberedLines(200, {.width = 255}));
  ListReader reader = ListReader::open((folder / "LIST.TXT").string());
  CollectingOutlet outlet;
  EXPECT_EQ(test::failureOf(
                [&] { convertListFile(reader, fixedHeader(), outlet, counted(200), longest); }),
            (RunError{ErrorNumber::OUT_OF_TEXT_SPACE, Location::MESSAGE_CLOSING}));
}

}  // namespace
}  // namespace tolbrix
