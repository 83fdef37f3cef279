#include "check/packet_check.h"

#include <gtest/gtest.h>

#include "check/check_report.h"
#include "packet/layout.h"

namespace tolbrix::check {
namespace {

// A header as other QWK software might write it, built here without the writer's code.
std::string sampleHeader(int blocks) {
  std::string block(BLOCK_SIZE, ' ');
  const auto put = [&block](Field field, std::string_view text) {
    block.replace(field.offset, text.size(), text);
  };
  put(header::STATUS, "-");
  put(header::CONFERENCE_TEXT, "5");
  put(header::DATE, "12-22-26");
  put(header::TIME, "02:47");
  put(header::TO_NAME, "ALL");
  put(header::FROM_NAME, "SYSOP");
  put(header::SUBJECT, "NEWS");
  put(header::BLOCK_COUNT, std::to_string(blocks));
  put(header::ACTIVE_FLAG, "\xE1");
  block.replace(header::CONFERENCE_NUMBER.offset, 5, std::string("\x05\x00\x00\x00\x00", 5));
  return block;
}

std::string sampleText(std::string_view lines, char fill = ' ') {
  std::string text(lines);
  text.resize((text.size() + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE, fill);
  return text;
}

const std::string ID = std::string("OURBBS") + std::string(122, ' ');
const std::string GOOD = sampleHeader(2) + sampleText("one\xE3two\xE3");

std::string patched(std::string message, Field field, std::string_view bytes) {
  message.replace(field.offset, bytes.size(), bytes);
  return message;
}

TEST(CheckPacket, ListsASoundPacket) {
  const PacketCheck check = checkPacket(ID + GOOD + GOOD);
  EXPECT_TRUE(check.sound());
  EXPECT_EQ(check.packetId, "OURBBS");
  ASSERT_EQ(check.messages.size(), 2U);
  const CheckedMessage& second = check.messages[1];
  EXPECT_EQ(second.number, 2);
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
  EXPECT_EQ(second.lines, (std::vector<std::string>{"one", "two"}));
}

TEST(CheckPacket, AcceptsWhatOtherSoftwareWrites) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"NUL fill", sampleHeader(2) + sampleText("one\xE3two\xE3", '\0'), {"one", "two"}},
      {"last line without 0xE3", sampleHeader(2) + sampleText("one\xE3two"), {"one", "two"}},
      {"blanks around the count", patched(GOOD, header::BLOCK_COUNT, "  2   "), {"one", "two"}},
      {"unread private", patched(GOOD, header::STATUS, "+"), {"one", "two"}},
      {"conference text that is no number",
       patched(GOOD, header::CONFERENCE_TEXT, "ABC    "),
       {"one", "two"}},
      {"conference in hex", patched(GOOD, header::CONFERENCE_TEXT, "&H5    "), {"one", "two"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PacketCheck check = checkPacket(ID + row.bytes);
    EXPECT_TRUE(check.sound()) << listing(check);
    ASSERT_EQ(check.messages.size(), 1U);
    EXPECT_EQ(check.messages[0].lines, row.lines);
  }
}

TEST(CheckPacket, ReportsEachProblemAtItsOffset) {
  struct Row {
    const char* name;
    std::string bytes;
    std::uint64_t offset;
    std::size_t messages;  // listed before the walk stopped or despite the problem
  };
  const Row rows[] = {
      {"empty file", "", 0, 0},
      {"shorter than a block", std::string(100, ' '), 0, 0},
      {"block count not a number", ID + patched(GOOD, header::BLOCK_COUNT, "2A    "), 244, 0},
      {"block count blank", ID + patched(GOOD, header::BLOCK_COUNT, "      "), 244, 0},
      {"block count below 2", ID + patched(GOOD, header::BLOCK_COUNT, "1     "), 244, 0},
      {"message past the end", ID + GOOD + patched(GOOD, header::BLOCK_COUNT, "3     "), 384, 1},
      {"bytes after the last message", ID + GOOD + "leftover", 384, 1},
      {"status outside QWK", ID + patched(GOOD, header::STATUS, "X"), 128, 1},
      {"month 13", ID + patched(GOOD, header::DATE, "13-22-26"), 136, 1},
      {"one-digit month", ID + patched(GOOD, header::DATE, "1-22-26 "), 136, 1},
      {"hour 24", ID + patched(GOOD, header::TIME, "24:00"), 144, 1},
      {"time without colon", ID + patched(GOOD, header::TIME, "02.47"), 144, 1},
      {"conference text disagrees", ID + patched(GOOD, header::CONFERENCE_TEXT, "6      "), 129, 1},
      {"active flag missing", ID + patched(GOOD, header::ACTIVE_FLAG, " "), 250, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PacketCheck check = checkPacket(row.bytes);
    ASSERT_EQ(check.problems.size(), 1U) << listing(check);
    EXPECT_EQ(check.problems[0].offset, row.offset);
    EXPECT_EQ(check.messages.size(), row.messages);
  }
}

TEST(CheckReport, ListingJsonAndTextShowControlBytesAsGlyphs) {
  const std::string message = patched(GOOD, header::SUBJECT, "\x1B[2J\"q\"");
  const PacketCheck check = checkPacket(ID + message + "xy");
  EXPECT_EQ(listing(check),
            "packet \"OURBBS\"\n"
            "1  offset=128  public  conference=\"5\"/5  12-22-26 02:47  to=\"ALL\"  "
            "from=\"SYSOP\"  subject=\"\xE2\x86\x90[2J\"q\"\"  blocks=2  lines=2\n"
            "problem at offset 384: 2 bytes are left after the last whole message\n"
            "not sound: 1 problem\n");
  const std::string json = jsonReport(check);
  EXPECT_NE(json.find("\"subject\":\"\xE2\x86\x90[2J\\\"q\\\"\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"problems\":[{\"offset\":384,\"message\":null,"), std::string::npos);
  EXPECT_NE(json.find("\"sound\":false}"), std::string::npos);
  EXPECT_EQ(messageText(check.messages[0]), "one\ntwo\n");
  EXPECT_EQ(allTexts(checkPacket(ID + GOOD + GOOD)), "one\ntwo\n-------- message 2\none\ntwo\n");
}

}  // namespace
}  // namespace tolbrix::check
