/*
 * Tests walkPacket, which reads a packet from a ByteReader and tells a visitor the packet's ID,
 * its messages with their text, and the findings about them. RecordingVisitor keeps what it is
 * told in a Walked, whose of() picks the findings of one severity. Many rows patch one field of a
 * sound message, so that a row shows what a single change does. A problem is a breach of the
 * format and a warning is something that hubs refuse or drop; a reader that ends before its
 * promised size is neither, and the walk throws.
 */
#include "check/packet_check.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "check/check_fixtures.h"
#include "packet/layout.h"

namespace tolbrix::check {
namespace {

TEST(WalkPacket, ListsASoundPacket) {
  const Walked walk = walked(ID + GOOD + OTHER);
  EXPECT_EQ(walk.findings, std::vector<Finding>{});
  EXPECT_EQ(walk.packetId, "OURBBS");
  ASSERT_EQ(walk.messages.size(), 2U);
  const CheckedMessage& second = walk.messages[1];
  EXPECT_EQ(second.number, 2U);
  // The identification block takes 128 bytes and the first message 2 blocks: 128 + 256 = 384.
  EXPECT_EQ(second.offset, 384U);
  EXPECT_EQ(second.status, '-');
  EXPECT_EQ(second.conferenceText, "5");
  EXPECT_EQ(second.conferenceNumber, 5);
  EXPECT_EQ(second.date, "12-22-26");
  EXPECT_EQ(second.time, "02:47");
  EXPECT_EQ(second.toName, "ALL");
  EXPECT_EQ(second.fromName, "SYSOP");
  EXPECT_EQ(second.subject, "NEWS");
  EXPECT_EQ(second.blockCount, 2);
  EXPECT_EQ(second.lineCount, 2U);
  // Lines end with a newline here instead of 0xE3, and a bar stands between the texts of two
  // messages.
  EXPECT_EQ(walk.text, "one\ntwo\n|eno\nowt\n");
}

TEST(WalkPacket, AcceptsWhatOtherSoftwareWrites) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Blanks and NULs at the very end of a text cannot be told from the fill of the last block, so
  // "two  " without its 0xE3 comes out as "two". Blanks before a 0xE3 belong to the line and stay.
  // Strings with a NUL inside are given their length (7 bytes for a, blank, NUL, blank, NUL, b and
  // 0xE3), since a plain literal would end at the first NUL.
  const Row rows[] = {
      {"NUL fill", sampleMessage("one\xE3two\xE3", '\0'), "one\ntwo\n"},
      {"last line without 0xE3", sampleMessage("one\xE3two"), "one\ntwo\n"},
      {"last line without 0xE3 before NUL fill", sampleMessage("one\xE3two  ", '\0'), "one\ntwo\n"},
      {"blanks around the count", patched(GOOD, header::BLOCK_COUNT, "  2   "), "one\ntwo\n"},
      {"unread private", patched(GOOD, header::STATUS, "+"), "one\ntwo\n"},
      {"negative conference", sampleHeader(2, "-3") + sampleText("x\xE3"), "x\n"},
      {"no text at all", sampleMessage(""), ""},
      {"blanks that end a line are kept", sampleMessage("a  \xE3"), "a  \n"},
      {"NULs and blanks inside a line show as blanks",
       sampleMessage(std::string("a \0 \0b\xE3", 7)), "a    b\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Walked walk = walked(ID + row.bytes);
    // Asks for problems only, because a row may rightly draw a warning, as the message without
    // text does.
    EXPECT_EQ(walk.of(Severity::PROBLEM), std::vector<Finding>{});
    ASSERT_EQ(walk.messages.size(), 1U);
    EXPECT_EQ(walk.text, row.text);
    // A last line without 0xE3 counts as a line as well, so the count agrees with the newlines in
    // the recorded text.
    EXPECT_EQ(walk.messages[0].lineCount,
              static_cast<std::uint64_t>(std::count(row.text.begin(), row.text.end(), '\n')));
  }
}

TEST(WalkPacket, ReportsEachProblemAtItsOffset) {
  struct Row {
    const char* name;
    std::string bytes;
    // Counted from the start of the file: the place of the bad field, or the start of the message
    // when its blocks do not fit into the file.
    std::uint64_t offset;
    std::size_t messages;  // listed before the walk stopped or despite the problem
  };
  // The first header begins at 128, so its block count is at 128 + 116 = 244, the date at 136, the
  // time at 144 and the active flag at 250. A bad block count ends the walk, since nothing else
  // tells where the next message begins, and that message is not listed. A fault in another field
  // leaves the length intact, so the message is listed all the same. A count of 999999 would need
  // 127,999,872 bytes and is reported at 128, where the message begins.
  const Row rows[] = {
      {"empty file", "", 0, 0},
      {"shorter than a block", std::string(100, ' '), 0, 0},
      {"block count not a number", ID + patched(GOOD, header::BLOCK_COUNT, "2A    "), 244, 0},
      {"block count blank", ID + patched(GOOD, header::BLOCK_COUNT, "      "), 244, 0},
      {"block count filled with NULs",
       ID + patched(GOOD, header::BLOCK_COUNT, std::string("2\0\0\0\0\0", 6)), 244, 0},
      {"block count below 2", ID + patched(GOOD, header::BLOCK_COUNT, "1     "), 244, 0},
      {"message past the end", ID + GOOD + patched(GOOD, header::BLOCK_COUNT, "3     "), 384, 1},
      {"block count of 999999", ID + patched(GOOD, header::BLOCK_COUNT, "999999"), 128, 0},
      {"bytes after the last message", ID + GOOD + "leftover", 384, 1},
      {"nothing but 0xE3", std::string(1000, '\xE3'), 244, 0},
      {"status outside QWK", ID + patched(GOOD, header::STATUS, "X"), 128, 1},
      {"month 13", ID + patched(GOOD, header::DATE, "13-22-26"), 136, 1},
      {"one-digit month", ID + patched(GOOD, header::DATE, "1-22-26 "), 136, 1},
      {"hour 24", ID + patched(GOOD, header::TIME, "24:00"), 144, 1},
      {"time without colon", ID + patched(GOOD, header::TIME, "02.47"), 144, 1},
      {"active flag missing", ID + patched(GOOD, header::ACTIVE_FLAG, " "), 250, 1},
      {"conference text of another number", ID + patched(GOOD, header::CONFERENCE_TEXT, "6"), 129,
       1},
      {"conference text in hex", ID + patched(GOOD, header::CONFERENCE_TEXT, "&H5    "), 129, 1},
      {"conference text no number", ID + patched(GOOD, header::CONFERENCE_TEXT, "ABC    "), 129, 1},
      {"conference text empty", ID + patched(GOOD, header::CONFERENCE_TEXT, "       "), 129, 1},
      {"conference text after a blank", ID + patched(GOOD, header::CONFERENCE_TEXT, " 5     "), 129,
       1},
      {"conference text with a plus", ID + patched(GOOD, header::CONFERENCE_TEXT, "+5     "), 129,
       1},
      {"conference text with a zero before", ID + patched(GOOD, header::CONFERENCE_TEXT, "05"), 129,
       1},
      {"conference text with a point", ID + patched(GOOD, header::CONFERENCE_TEXT, "5.0    "), 129,
       1},
      {"conference text ended by NUL",
       ID + patched(GOOD, header::CONFERENCE_TEXT, std::string("5\0", 2)), 129, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Walked walk = walked(row.bytes);
    const std::vector<Finding> problems = walk.of(Severity::PROBLEM);
    // Exactly one: a single fault must not set off further problems. This is an ASSERT because the
    // next line reads problems[0].
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_EQ(problems[0].offset, row.offset) << problems[0].text;
    EXPECT_EQ(walk.messages.size(), row.messages);
  }
}

TEST(WalkPacket, ProblemsShowTheBytesTheyAreAbout) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string problem;
  };
  // Bytes that do not print are shown as escapes, so that a NUL or a control byte can be seen in
  // the message. The 300 bytes of 0xE3 are enough for the identification block and one header
  // (256), so the walk gets as far as the block count. In the last row 3 blocks need 3 * 128 = 384
  // bytes, but only the 256 bytes of GOOD follow the identification block.
  const Row rows[] = {
      {"NULs after the count",
       ID + patched(GOOD, header::BLOCK_COUNT, std::string("2\0\0\0\0\0", 6)),
       "the block count \"2\\0\\0\\0\\0\\0\" is not a number"},
      {"count of 0xE3 bytes", std::string(300, '\xE3'),
       "the block count \"\\xE3\\xE3\\xE3\\xE3\\xE3\\xE3\" is not a number"},
      {"conference in hex", ID + patched(GOOD, header::CONFERENCE_TEXT, "&H5"),
       "the conference text \"&H5    \" is not \"5      \", the plain decimal form of the number "
       "5: "
       "boards that read the text misfile or drop the message"},
      {"date with a control byte", ID + patched(GOOD, header::DATE, "12-2\x1B-26"),
       "the date \"12-2\\x1B-26\" is not MM-DD-YY"},
      {"cut message", ID + patched(GOOD, header::BLOCK_COUNT, "3     "),
       "the message needs 384 bytes but only 256 are left"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<Finding> problems = walked(row.bytes).of(Severity::PROBLEM);
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_EQ(problems[0].text, row.problem);
  }
}

TEST(WalkPacket, HoldsNoLineWhole) {
  // One line that spans many reads, a run of NULs within it that looks like the fill until the
  // line goes on, and a message that claims the most blocks a count can hold.
  const std::string longLine(300'000, 'a');
  const std::string nuls(200'000, '\0');
  // No 0xE3 at the end: the second line is closed by the end of the text. The c behind the NULs is
  // what turns them from possible fill into part of the line.
  const std::string text = longLine + "\xE3" + "b" + nuls + "c";
  const std::string packet = ID + sampleMessage(text);
  MemoryReader reader(packet);
  RecordingVisitor visitor;
  walkPacket(reader, visitor);
  ASSERT_EQ(visitor.walked.messages.size(), 1U);
  EXPECT_EQ(visitor.walked.messages[0].lineCount, 2U);
  // Each NUL inside the line comes out as one blank, so none of the 200,000 may be lost while the
  // walk waits to see whether the line goes on.
  EXPECT_EQ(visitor.walked.text, longLine + "\nb" + std::string(nuls.size(), ' ') + "c\n");
}

// A reader whose size promises more bytes than it gives, as a file cut while it is read.
class ShortReader final : public tool::ByteReader {
 public:
  explicit ShortReader(std::string_view bytes) : bytes_(bytes) {}
  // One block more than there is, so a message can fit by the size and still break off when it is
  // read.
  std::uint64_t size() const override { return bytes_.size() + BLOCK_SIZE; }
  std::size_t read(char* buffer, std::size_t count) override { return bytes_.read(buffer, count); }
  void rewind() override { bytes_.rewind(); }

 private:
  MemoryReader bytes_;
};

TEST(WalkPacket, FailsWhenTheReaderEndsBeforeItsSize) {
  // The reader ends where a header is due in the first two cases, and inside a text in the third.
  // There the size says 300 + 128 = 428 bytes, so the message of 256 bytes at 128 seems to fit,
  // but its text block, which begins at 256, stops after 44 bytes.
  for (const std::string& bytes : {ID, ID + GOOD, std::string(ID + GOOD).substr(0, 300)}) {
    ShortReader reader(bytes);
    RecordingVisitor visitor;
    // An exception and not a finding: the bytes could not be had, which says nothing about the
    // packet's format.
    EXPECT_THROW(walkPacket(reader, visitor), std::runtime_error);
  }
}

TEST(WalkPacket, WarnsOfWhatHubsRefuseOrDrop) {
  const std::string to = "a private message to ";
  const std::string noEcho =
      "the subject begins with \"NE:\", which marks a message that Synchronet never passes on "
      "(no echo)";
  const std::string duplicate =
      "a duplicate of message 1: the same conference and the same text above the tear line, "
      "blanks aside, which Synchronet drops as a duplicate (and binkterm-php too when addressee, "
      "subject and the whole text are the same); tolbrix /U makes every message unique";
  // GOOD is addressed to ALL, so making it private is enough to draw the warning about the
  // addressee.
  const std::string privately = patched(GOOD, header::STATUS, "*");
  struct Row {
    const char* name;
    std::string messages;  // behind the identification block
    // Compared whole and in order: severity, offset, message number, text and kind.
    std::vector<Finding> warnings;
  };
  using enum Severity;
  using enum WarningKind;
  // The addressee stands at 128 + 21 = 149 and the subject at 128 + 71 = 199. Blanks around the
  // addressee do not matter, but a blank before "NE:" makes it an ordinary subject. In the repeat
  // with a CR, the text begins at 384 + 128 = 512 and the CR is its byte 11, hence 523; that
  // warning comes first because a duplicate is known only after the text. Messages 3 and 4 are
  // both called duplicates of message 1, the first of its kind, not of each other.
  const Row rows[] = {
      {"private to ALL",
       privately,
       {{WARNING, 149, 1, to + "\"ALL\", which Synchronet refuses", PRIVATE_TO_NOBODY}}},
      {"private to all, blanks around",
       patched(privately, header::TO_NAME, " all "),
       {{WARNING, 149, 1, to + "\"all\", which Synchronet refuses", PRIVATE_TO_NOBODY}}},
      {"private to a blank addressee",
       patched(privately, header::TO_NAME, "   "),
       {{WARNING, 149, 1, to + "a blank addressee, which Synchronet refuses", PRIVATE_TO_NOBODY}}},
      {"private to one", patched(privately, header::TO_NAME, "ALLAN"), {}},
      {"public to ALL", GOOD, {}},
      {"no echo", patched(GOOD, header::SUBJECT, "NE: NEWS"), {{WARNING, 199, 1, noEcho, NO_ECHO}}},
      {"no echo in any case",
       patched(GOOD, header::SUBJECT, "ne:x"),
       {{WARNING, 199, 1, noEcho, NO_ECHO}}},
      {"no echo elsewhere", patched(GOOD, header::SUBJECT, " NE: NEWS"), {}},
      {"a repeat", GOOD + GOOD, {{WARNING, 384, 2, duplicate, DUPLICATE}}},
      {"a repeat but for blanks, line ends and the tagline",
       GOOD + sampleMessage(" o n e\xE3\xE3t\tw\ro\xE3---\xE3 another tagline\xE3"),
       {{WARNING, 523, 2,
         "line 3 holds a CR (0x0D), where some importers end a line and Synchronet ends a header "
         "line",
         CARRIAGE_RETURN},
        {WARNING, 384, 2, duplicate, DUPLICATE}}},
      {"a repeat of the first, not of the second",
       GOOD + OTHER + GOOD + GOOD,
       {{WARNING, 640, 3, duplicate, DUPLICATE}, {WARNING, 896, 4, duplicate, DUPLICATE}}},
      {"the same text in another conference",
       GOOD + sampleHeader(2, "6") + sampleText("one\xE3two\xE3"),
       {}},
      {"another text", GOOD + OTHER, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(walked(ID + row.messages).of(WARNING), row.warnings);
  }
}

TEST(WalkPacket, ARepeatIsTheLastTenThousandMessagesAHubKeeps) {
  std::string packet = ID;
  // The bound is inclusive, which makes 10,001 messages, and the text with number i is message i +
  // 1. Of the two that follow, "text 1" has to come first: "text 0" counts as new, so it would
  // push message 2 out of the table before its repeat came.
  for (int i = 0; i <= 10'000; ++i)
    packet += sampleMessage("text " + std::to_string(i) + "\xE3");
  // Message 1 fell out of the table with the 10,001st; message 2 is still in it.
  packet += sampleMessage("text 1\xE3") + sampleMessage("text 0\xE3");
  MemoryReader reader(packet);
  RecordingVisitor visitor;
  walkPacket(reader, visitor);
  // One finding for two repeats: message 10,003 repeats message 1, which is no longer kept.
  ASSERT_EQ(visitor.walked.findings.size(), 1U);
  EXPECT_EQ(visitor.walked.findings[0].message, 10'002U);
  EXPECT_TRUE(visitor.walked.findings[0].text.starts_with("a duplicate of message 2:"));
}

}  // namespace
}  // namespace tolbrix::check
