/*
 * Tests the sections of HEADERS.DAT from both sides: the text that sectionOf and SectionBytes
 * write for the messages of a packet, and the faults that HeadersCheck finds in a file that
 * another program may have written. Both sides work on PACKET, whose messages lie at known
 * offsets, because a section is named by the offset of its message. The expected bytes of
 * SectionBytes are put together from sectionOf. faultOf walks the packet with a visitor that hands
 * each message to the check, and then asks the check to finish.
 */
#include "check/headers_dat.h"

#include <gtest/gtest.h>

#include "check/check_fixtures.h"
#include "support/in_memory.h"

namespace tolbrix::check {
namespace {

using test::MemoryReader;

// Must stay above PACKET: the constants of one file are initialised from top to bottom, and PACKET
// reads this one through longMessage.
const std::string LONG_SUBJECT = "Nightly report of the disks of the board";

// A message in conference `conference` with the text, to ALL about NEWS.
std::string message(std::string_view text, std::string_view conference = "5") {
  const std::string blocks = sampleText(text);
  // The count in a header includes the header's own block, hence the + 1: 2200 bytes of text fill
  // 18 blocks (2304 bytes), so the header says 19.
  return sampleHeader(static_cast<int>(blocks.size() / BLOCK_SIZE) + 1, conference) + blocks;
}

// A message whose header holds the start of the long subject, which a QWKE line carries whole.
std::string longMessage() {
  std::string text = message("Subject: " + LONG_SUBJECT + "\xE3\xE3report\xE3", "3");
  // As many bytes go in as come out, so the text behind the header does not move and the message
  // still takes 2 blocks, from 0xA00 to 0xB00.
  text.replace(header::SUBJECT.offset, header::SUBJECT.width,
               fixedWidth(LONG_SUBJECT, header::SUBJECT.width));
  return text;
}

// Three messages: at 0x80 (19 blocks), at 0xA00 (with a long subject) and at 0xB00.
const std::string PACKET =
    ID + message(std::string(2200, 'x')) + longMessage() + message("one\xE3");

std::string readAll(tool::ByteReader& reader, std::size_t piece) {
  std::string bytes;
  std::string buffer(piece, '\0');
  // A read that gives 0 bytes is the end. A read may give fewer bytes than it was asked for, so no
  // more than `got` bytes of the buffer are taken.
  for (std::size_t got; (got = reader.read(buffer.data(), buffer.size())) > 0;)
    bytes.append(buffer.data(), got);
  return bytes;
}

// A message as the walk ends it, dated as sampleHeader dates it.
CheckedMessage walked(std::uint64_t offset, int conference, std::string to, std::string subject) {
  // The sample header supplies what the caller does not give, above all the date and time,
  // 12-22-26 02:47, which go into the Message-ID.
  CheckedMessage message = headerOf(sampleHeader(2), 1, offset, 2);
  message.conferenceNumber = conference;
  message.toName = std::move(to);
  message.subject = std::move(subject);
  return message;
}

TEST(SectionOf, IsTheOffsetInLowerCaseHexFiveKeysEndedByCrLfAndAnIdOfItsOwn) {
  // The section is named by the first argument, the offset in the file it is written for, not by
  // the 128 that the message itself holds. The Message-ID joins that offset, the conference and
  // the date and time with the year first: 12-22-26 02:47 gives 2612220247.
  EXPECT_EQ(sectionOf(0xA80, walked(128, -3, "Bob", LONG_SUBJECT), "OURBBS"),
            "[a80]\r\nUtf8: false\r\nConference: -3\r\nSubject: " + LONG_SUBJECT +
                "\r\nTo: Bob\r\nMessage-ID: <a80.-3.2612220247@OURBBS>\r\n\r\n");
  // A line end in a field would end its line there, and a blank ends a Message-ID.
  EXPECT_EQ(sectionOf(0x80, walked(128, 0, "a\rb", "c\nd"), "MY BBS"),
            "[80]\r\nUtf8: false\r\nConference: 0\r\nSubject: c d\r\nTo: a b\r\n"
            "Message-ID: <80.0.2612220247@MY_BBS>\r\n\r\n");
}

TEST(SectionBytes, AreTheSectionsAtTheirOffsetsInTheNewMemberBehindTheLead) {
  MemoryReader reader(PACKET, 7);
  // SectionBytes adds its second argument to each offset in PACKET: 0x1000 - 0x80 is 0xF80, so the
  // messages at 0x80, 0xA00 and 0xB00 get the sections 1000, 1980 and 1a80.
  const std::string sections = sectionOf(0x1000, walked(128, 5, "ALL", "NEWS"), "OURBBS") +
                               sectionOf(0x1980, walked(2560, 3, "ALL", LONG_SUBJECT), "OURBBS") +
                               sectionOf(0x1A80, walked(2816, 5, "ALL", "NEWS"), "OURBBS");
  SectionBytes bytes(reader, 0x1000 - BLOCK_SIZE, "\r\n", "OURBBS", sections.size());
  EXPECT_EQ(bytes.size(), sections.size() + 2);
  // Pieces of 1 and 5 bytes cut the lead or a section in the middle, while 4096 is more than the
  // whole. The bytes must be the same each time, and after a rewind the lead has to come again
  // too.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
    SCOPED_TRACE(piece);
    bytes.rewind();
    EXPECT_EQ(readAll(bytes, piece), "\r\n" + sections);
  }
  // A packet that lost its end, or whose sections are not what its check counted.
  MemoryReader cut(std::string_view(PACKET).substr(0, PACKET.size() - BLOCK_SIZE));
  // The last message still claims 2 blocks but has only its header left, so reading must throw
  // instead of ending early as if the sections were complete.
  SectionBytes cutBytes(cut, 0, "", "OURBBS", sections.size());
  EXPECT_THROW(readAll(cutBytes, 4096), std::runtime_error);
  // Told one byte less than the sections take. The size is given out before the sections are read,
  // so a total that differs from it must throw.
  SectionBytes longer(reader, 0x1000 - BLOCK_SIZE, "", "OURBBS", sections.size() - 1);
  EXPECT_THROW(readAll(longer, 4096), std::runtime_error);
}

// Walks PACKET and tells each message to a check of `headers`.
class HeadersWalk final : public PacketVisitor {
 public:
  explicit HeadersWalk(HeadersCheck& check) : check_(check) {}
  void packetId(std::string_view /*id*/) override {}
  void finding(const Finding& /*finding*/) override {}
  void messageEnds(const CheckedMessage& message) override { check_.message(message); }

 private:
  // A reference, so the check has to outlive the walk.
  HeadersCheck& check_;
};

// The fault that the check finds in the file beside PACKET, or "" when it finds none.
std::string faultOf(const std::string& headers, std::string* lead = nullptr) {
  MemoryReader file(headers, 3);
  MemoryReader packet(PACKET);
  // A fault stops the walk with an exception, so the first fault is the one returned, and `lead`
  // is written only when the whole file has passed. Exceptions of other types go on to the test
  // and fail it.
  try {
    HeadersCheck check(file, "HEADERS.DAT in OURBBS.REP");
    HeadersWalk walk(check);
    walkPacket(packet, walk);
    // Comes after the walk, because only then can no further message claim a section that is still
    // left over.
    const std::string needed = check.finish();
    if (lead != nullptr) *lead = needed;
    return "";
  } catch (const HeadersUnsound& stopped) {
    return stopped.what();
  }
}

TEST(CheckHeaders, TakesTheFileOfAnotherProgramAndTellsWhatSectionsBehindItNeed) {
  struct Row {
    const char* name;
    std::string headers;
    // What has to stand between the end of this file and sections appended to it.
    std::string lead;
  };
  const std::string ours = sectionOf(0x80, walked(128, 5, "ALL", "NEWS"), "OURBBS") +
                           sectionOf(0xA00, walked(2560, 3, "ALL", LONG_SUBJECT), "OURBBS") +
                           sectionOf(0xB00, walked(2816, 5, "ALL", "NEWS"), "OURBBS");
  // In the second row [global] and [0x80] are not written as bare hexadecimal digits and are
  // passed over, along with the conference 99 in one of them. That file stops in the middle of a
  // line, so a section put behind it needs a line end first; the other two files end with one.
  const Row rows[] = {
      {"tolbrix-pack's own", ours, ""},
      {"Key=value lines, extra keys and sections, blanks around keys, LF ends, no last line end",
       "; written by another program\n[global]\nConference=99\n[80]\nConference=5\nSender=x\n\n"
       "  [a00]\nutf8=true\n  conference = 3  \nSubject=" +
           LONG_SUBJECT + "\n[0x80]\n[b00]\nTo=ALL\nConference=5",
       "\r\n"},
      {"sections without a conference", "[80]\r\n[a00]\r\n[b00]\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A value that no row expects, so that a lead that was never written shows up.
    std::string lead = "unset";
    EXPECT_EQ(faultOf(row.headers, &lead), "");
    EXPECT_EQ(lead, row.lead);
  }
}

TEST(CheckHeaders, RefusesAFileThatLeavesOutAMessageOrNamesAnotherConference) {
  const std::string head = "HEADERS.DAT in OURBBS.REP ";
  const std::string noSection = "has no section for message ";
  struct Row {
    const char* name;
    std::string headers;
    // The start of the expected text; several rows leave out its end.
    std::string fault;
  };
  // Sections and messages are compared in step, without going back: when [a00] comes first,
  // message 1 has no section even though [80] follows. [100] is offset 256, which lies inside
  // message 1 (128 to 2560). [c00] is 3072, the end of PACKET (2816 + 2 * 128), where one more
  // message would begin.
  const Row rows[] = {
      {"empty", "", head + noSection + "1 (offset 128, [80]), which Synchronet would not import"},
      {"the first left out", "[a00]\n[b00]\n", head + noSection + "1 (offset 128, [80])"},
      {"one in the middle", "[80]\n[b00]\n", head + noSection + "2 (offset 2560, [a00])"},
      {"the last", "[80]\n[a00]\n", head + noSection + "3 (offset 2816, [b00])"},
      {"another conference", "[80]\n[a00]\nConference: 5\n[b00]\n",
       head + "gives the conference \"5\" in its section for message 2 (offset 2560, [a00]), "
              "whose header gives 3: Synchronet would drop it"},
      {"another conference as Key=value", "[80]\nConference=3\n[a00]\n[b00]\n",
       head + "gives the conference \"3\" in its section for message 1 (offset 128, [80]), "
              "whose header gives 5: Synchronet would drop it"},
      {"a conference that is no number", "[80]\nConference: five\n[a00]\n[b00]\n",
       head + "gives the conference \"five\" in its section for message 1"},
      {"a conference with a leading 0, which reads as octal", "[80]\nConference=05\n[a00]\n[b00]\n",
       head + "gives the conference \"05\" in its section for message 1 (offset 128, [80]), "
              "whose header gives 5, which Synchronet reads as 5 only in plain decimal"},
      {"a conference in hexadecimal", "[80]\n[a00]\nConference: 0x3\n[b00]\n",
       head + "gives the conference \"0x3\" in its section for message 2"},
      {"a conference with a plus", "[80]\n[a00]\n[b00]\nConference: +5\n",
       head + "gives the conference \"+5\" in its section for message 3"},
      {"a section name with a leading 0", "[080]\n[a00]\n[b00]\n",
       head + "holds a section [080], which Synchronet would not find: it looks up the section "
              "of the message at that offset as [80], in lower-case hexadecimal"},
      {"a section name in upper case", "[80]\n[A00]\n[b00]\n",
       head + "holds a section [A00], which Synchronet would not find"},
      {"a section name with blanks", "[80]\n[a00]\n[ b00 ]\n",
       head + "holds a section [ b00 ], which Synchronet would not find"},
      {"a section twice", "[80]\n[80]\n[a00]\n[b00]\n",
       head + "holds a section [80] where no message is next"},
      {"out of order", "[a00]\n[80]\n[b00]\n", head + noSection + "1"},
      {"a section of no message among them", "[80]\n[100]\n[a00]\n[b00]\n",
       head + "holds a section [100] where no message is next"},
      {"one behind the last message", "[80]\n[a00]\n[b00]\n[c00]\n",
       head + "holds a section [c00] where no message is next (the sections follow the order of "
              "the messages): a board would take it for another message's"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string fault = faultOf(row.headers);
    // A fault shorter than expected is compared whole and fails. The full text is printed because
    // the comparison itself shows no more than its start.
    EXPECT_EQ(fault.substr(0, row.fault.size()), row.fault) << fault;
  }
}

}  // namespace
}  // namespace tolbrix::check
