/*
 * Tests how a packet from a hub is read: conferencesOfControl takes the hub's ID and the
 * conferences from the lines of CONTROL.DAT, and writeHubListing puts those names beside the
 * messages. The first test works on bytes alone, while the others write a packet file into a
 * temporary folder and open it as a HubPacket. An odd or short CONTROL.DAT is read as far as it
 * goes, but a packet without MESSAGES.DAT is refused.
 */
#include "check/hub_packet.h"

#include <gtest/gtest.h>

#include "support/in_memory.h"
#include "support/qwk_fixtures.h"
#include "support/temp_folder.h"

namespace tolbrix::check {
namespace {

using test::controlDat;
using test::TempFolder;

TEST(HubPacket, ConferencesAreReadAsEachBoardWritesControlDat) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string hubId;
    std::vector<HubConference> list;
    // False when the count line is missing or is no number. The list is then empty, but the ID is
    // still taken if its line is there.
    bool listed;
  };
  const Row rows[] = {
      {"Synchronet",
       controlDat("HUB", {{0, "Main"}, {2, "Tolbrix Tests"}}),
       "HUB",
       {{0, "Main"}, {2, "Tolbrix Tests"}},
       true},
      {"BinktermPHP: names cut to 13, no trailer lines",
       controlDat("BINK", {{1, "FSX_GEN: Gene"}, {7, "FSX_BOT: Bots"}}, std::nullopt, false),
       "BINK",
       {{1, "FSX_GEN: Gene"}, {7, "FSX_BOT: Bots"}},
       true},
      {"fewer pairs than the count says",
       controlDat("EN", {{5, "Five"}}, 40, false),
       "EN",
       {{5, "Five"}},
       true},
      {"the trailer ends a list shorter than its count",
       controlDat("EN", {{5, "Five"}}, 40, true),
       "EN",
       {{5, "Five"}},
       true},
      {"a name line missing at the end",
       "a\nb\nc\nd\n1,HUB\nf\ng\nh\ni\nj\n0\n3",
       "HUB",
       {{3, ""}},
       true},
      {"LF alone ends lines",
       "a\nb\nc\nd\n1,HUB\nf\ng\nh\ni\nj\n0\n3\nThree\n",
       "HUB",
       {{3, "Three"}},
       true},
      {"no count line", "a\r\nb\r\nc\r\nd\r\n1,HUB\r\n", "HUB", {}, false},
      {"a count that is no number",
       "a\nb\nc\nd\n1,HUB\nf\ng\nh\ni\nj\nmany\n3\nThree\n",
       "HUB",
       {},
       false},
      {"a number twice keeps the first",
       controlDat("HUB", {{4, "A"}, {4, "B"}}),
       "HUB",
       {{4, "A"}},
       true},
      {"nothing", "", "", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HubConferences conferences = conferencesOfControl(row.bytes);
    EXPECT_EQ(conferences.hubId, row.hubId);
    EXPECT_EQ(conferences.list, row.list);
    EXPECT_EQ(conferences.listed, row.listed);
  }
}

TEST(HubPacket, TheListingNamesEachMessagesConference) {
  // Declared before the packet, so it is destroyed after the packet that reads the file in it.
  const TempFolder folder;
  // CONTROL.DAT lists conference 2 alone, so the message in conference 9 must appear with its
  // number and no name.
  test::writeHubPacket(
      folder / "HUB.QWK", controlDat("HUB", {{2, "Tests"}}),
      {{2, "THE ACCOUNT", test::textOf({"one"})}, {9, "SOMEONE", test::textOf({"two", "lines"})}});
  const HubPacket packet(NamedFile::openToRead((folder / "HUB.QWK").string()));
  test::StringSink out;
  EXPECT_EQ(writeHubListing(packet, out, ListingFormat::TEXT), 2U);
  EXPECT_EQ(out.text(),
            "hub HUB: 1 conference listed\n"
            "conference 2 \"Tests\"\n"
            "1  conference 2 \"Tests\"  01-05-27 00:10  to=\"ALL\"  from=\"THE ACCOUNT\"  "
            "subject=\"Nightly report\"  lines=1\n"
            "2  conference 9  01-05-27 00:10  to=\"ALL\"  from=\"SOMEONE\"  "
            "subject=\"Nightly report\"  lines=2\n"
            "2 messages\n");
}

TEST(HubPacket, APacketWithoutMessagesDatIsRefused) {
  const TempFolder folder;
  // CONTROL.DAT is there, so the refusal comes from the missing messages.
  pack::writeZip(folder / "HUB.QWK", {{"CONTROL.DAT", controlDat("HUB", {})}});
  EXPECT_THROW(HubPacket(NamedFile::openToRead((folder / "HUB.QWK").string())),
               tool::ArchiveRefused);
}

}  // namespace
}  // namespace tolbrix::check
