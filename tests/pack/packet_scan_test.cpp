/*
 * Checks the two walks over a packet: scanPacket counts messages, problems and warnings and takes
 * the packet's id, then writeFindings reads the packet again to print what was found. The second
 * walk depends on the first one's result, so a packet that differs between them is an error.
 * namesPacket compares the scanned id with an expected one.
 */
#include "pack/packet_scan.h"

#include <gtest/gtest.h>

#include "support/in_memory.h"

#include "check/check_fixtures.h"

namespace tolbrix::pack {
namespace {

using check::GOOD;
using check::ID;

using test::StringSink;

TEST(PacketScan, FindingsComeAsTolbrixCheckListsThemProblemsFirst) {
  // A warning in the first message, a problem behind the last.
  const std::string packet =
      ID + check::sampleHeader(2, "0") + check::sampleText("x\xE3") + GOOD + "xx";
  test::MemoryReader reader(packet, 100);
  const PacketScan scan = scanPacket(reader);
  EXPECT_EQ(scan.packetId, "OURBBS");
  EXPECT_EQ(scan.tally.messages, 2);
  EXPECT_EQ(scan.tally.problems, 1);
  EXPECT_EQ(scan.tally.warnings, 1);

  const check::Walked walked = check::walked(packet);
  const std::vector<check::Finding> problems = walked.of(check::Severity::PROBLEM);
  const std::vector<check::Finding> warnings = walked.of(check::Severity::WARNING);
  ASSERT_EQ(problems.size(), 1);
  ASSERT_EQ(warnings.size(), 1);
  StringSink out;
  // The same reader has already been read by scanPacket, so the second walk must start again from
  // the first byte.
  writeFindings(reader, scan, out);
  EXPECT_EQ(out.text(), check::findingLine(problems[0]) + check::findingLine(warnings[0]));
}

TEST(PacketScan, ASoundPacketPrintsNothing) {
  const std::string packet = ID + GOOD + GOOD;
  test::MemoryReader reader(packet);
  const PacketScan scan = scanPacket(reader);
  EXPECT_EQ(scan.tally.messages, 2);
  StringSink out;
  writeFindings(reader, scan, out);
  EXPECT_EQ(out.text(), "");
}

TEST(PacketScan, APacketThatChangedBetweenTheWalksIsNotReported) {
  const std::string packet = ID + GOOD + "xx";
  test::MemoryReader first(packet);
  const PacketScan scan = scanPacket(first);
  // The stray "xx" is a problem in both packets, so their problem counts agree; what differs is
  // one more message in front of it.
  const std::string longer = ID + GOOD + GOOD + "xx";
  test::MemoryReader second(longer);
  StringSink out;
  EXPECT_THROW(writeFindings(second, scan, out), std::runtime_error);
}

TEST(PacketScan, TheIdIsComparedWithoutRegardToLetterCase) {
  PacketScan scan;
  scan.packetId = "ourBBS";
  EXPECT_TRUE(namesPacket(scan, "OURBBS"));
  scan.packetId = "OURBBS2";
  EXPECT_FALSE(namesPacket(scan, "OURBBS"));
  // The whole id has to match: neither a longer id nor one with a folder part in front is taken
  // for the packet's.
  scan.packetId = "REPLY\\OURBBS";
  EXPECT_FALSE(namesPacket(scan, "OURBBS"));
  scan.packetId = "";
  EXPECT_FALSE(namesPacket(scan, "OURBBS"));
}

}  // namespace
}  // namespace tolbrix::pack
