// tolbrix-check on a REP that tolbrix-pack made and on a hub's QWK packet.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/program_runner.h"
#include "support/qwk_fixtures.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

ProgramResult runCheck(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), arguments);
}

ProgramResult runFixture(const std::filesystem::path& program, const TempFolder& folder,
                         const std::vector<std::string>& arguments) {
  RunOptions options;
  // Programs that just prepare the input run without the test wrapper; runCheck leaves the default
  // options, so the program under test still runs under it.
  options.underWrapper = false;
  return runProgramIn(program, folder.path(), arguments, options);
}

TEST(CheckArchives, AReplyPacketHasItsMembersListedAndItsMessageFileChecked) {
  const TempFolder folder;
  folder.writeFile("L.TXT", "Disk report\r\n");
  // The steps build on each other: the first run writes OURBBS.MSG, tolbrix-pack turns it into
  // OURBBS.REP, and the check reads that. ASSERT stops the test where a step fails, as the later
  // ones would have no input.
  ASSERT_EQ(
      runFixture(TOLBRIX_PROGRAM, folder, {"/R:OURBBS", "/L:L.TXT", "/S:Disks", "/C:3"}).status, 0);
  ASSERT_EQ(runFixture(TOLBRIX_PACK_PROGRAM, folder, {"OURBBS.MSG"}).status, 0);
  const ProgramResult result = runCheck(folder, {"OURBBS.REP"});
  EXPECT_EQ(result.status, 0) << result.console;
  // 384 bytes are three blocks of 128: the identification, the message header and one block of
  // text.
  EXPECT_TRUE(result.output.starts_with("member OURBBS.MSG  384 bytes\n")) << result.output;
  EXPECT_NE(result.output.find("subject=\"DISKS\""), std::string::npos) << result.output;
  // Before, the zip bytes were read as a packet and their signature shown as its id.
  EXPECT_EQ(result.output.find("PK"), std::string::npos) << result.output;
}

TEST(CheckArchives, AReplyPacketsHeadersDatIsCheckedAgainstItsMessages) {
  const TempFolder folder;
  folder.writeFile("L.TXT", "Disk report\r\n");
  ASSERT_EQ(
      runFixture(TOLBRIX_PROGRAM, folder, {"/R:OURBBS", "/L:L.TXT", "/S:Disks", "/C:3"}).status, 0);
  const std::string messages = folder.readFile("OURBBS.MSG");
  struct Row {
    const char* name;
    std::string headers;
    int status;
    std::string line;
  };
  // A section is named by the offset of a message header, in hexadecimal. The one message starts
  // right after the identification block, at 128, which is 80. The name 100 means offset 256,
  // where the text of that message lies, so the message is left without a section.
  const Row rows[] = {
      {"a section for the message", "[80]\r\nConference: 3\r\n\r\n", 0,
       "HEADERS.DAT in OURBBS.REP: a section for every message\n"},
      {"another conference", "[80]\r\nConference: 9\r\n\r\n", 1,
       "problem: HEADERS.DAT in OURBBS.REP gives the conference"},
      {"no section", "[100]\r\nConference: 3\r\n\r\n", 1, "problem: HEADERS.DAT in OURBBS.REP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pack::writeZip(folder / "OURBBS.REP", {{"OURBBS.MSG", messages}, {"HEADERS.DAT", row.headers}});
    const ProgramResult result = runCheck(folder, {"OURBBS.REP"});
    EXPECT_EQ(result.status, row.status) << result.output;
    // The line break in front makes the match begin at the start of a line.
    EXPECT_NE(result.output.find("\n" + row.line), std::string::npos) << result.output;
    // The form of the output must not change the verdict.
    EXPECT_EQ(runCheck(folder, {"--json", "OURBBS.REP"}).status, row.status);
  }
}

TEST(CheckArchives, AReplyPacketWithoutItsMessageFileCannotBeChecked) {
  const TempFolder folder;
  // The name of the archive decides which member is wanted: OURBBS.REP has to hold OURBBS.MSG, and
  // another .MSG member does not take its place. The result is status 2, for a check that could
  // not be made, not 1, for a packet with problems.
  pack::writeZip(folder / "OURBBS.REP", {{"OTHER.MSG", std::string(128, ' ')}});
  const ProgramResult result = runCheck(folder, {"OURBBS.REP"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.console, "tolbrix-check: OURBBS.REP holds no OURBBS.MSG\n");
}

TEST(CheckArchives, AHubsPacketHasItsConferencesAndMessagesListed) {
  const TempFolder folder;
  // The message carries just the number 3; its name, Reports, has to come from the list in
  // CONTROL.DAT. Conference 0 has no message and is listed all the same.
  writeHubPacket(folder / "OURBBS.QWK", controlDat("HUB", {{0, "Main"}, {3, "Reports"}}),
                 {{3, "THE ACCOUNT", textOf({"Disk report"})}});
  const ProgramResult result = runCheck(folder, {"OURBBS.QWK"});
  EXPECT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(result.output,
            "hub HUB: 2 conferences listed\nconference 0 \"Main\"\nconference 3 \"Reports\"\n"
            "1  conference 3 \"Reports\"  01-05-27 00:10  to=\"ALL\"  from=\"THE ACCOUNT\"  "
            "subject=\"Nightly report\"  lines=1\n1 message\n");
  // The same packet as JSON, compared whole, so a change in the order of the keys fails too.
  const ProgramResult json = runCheck(folder, {"--json", "OURBBS.QWK"});
  EXPECT_EQ(json.output,
            "{\"hubId\":\"HUB\",\"conferencesListed\":true,\"conferences\":[{\"number\":0,"
            "\"name\":\"Main\"},{\"number\":3,\"name\":\"Reports\"}],\"messages\":[{\"number\":1,"
            "\"conference\":3,\"conferenceName\":\"Reports\",\"date\":\"01-05-27\",\"time\":"
            "\"00:10\",\"to\":\"ALL\",\"from\":\"THE ACCOUNT\",\"subject\":\"Nightly report\","
            "\"lines\":1}]}\n");
}

TEST(CheckArchives, AHostileHubPacketIsRefusedInWords) {
  struct Row {
    const char* name;
    std::vector<pack::ZipMember> members;
    std::string complaint;
  };
  std::vector<pack::ZipMember> many;
  // Counting from 0 to 20000 gives 20001 different names, one more than the limit.
  for (int i = 0; i < 20'001; ++i)
    many.push_back({std::to_string(i) + ".NDX", ""});
  // Neither row has a MESSAGES.DAT. That the second one is refused for its number of members shows
  // that the count is looked at before the members are.
  const Row rows[] = {
      {"no MESSAGES.DAT", {{"CONTROL.DAT", "x"}}, "OURBBS.QWK holds no MESSAGES.DAT"},
      {"too many members", many,
       "OURBBS.QWK holds 20001 members, more than the 20000 that the QWK packet of a hub holds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempFolder folder;
    pack::writeZip(folder / "OURBBS.QWK", row.members, pack::Compression::STORED);
    const ProgramResult result = runCheck(folder, {"OURBBS.QWK"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.console, "tolbrix-check: " + row.complaint + "\n");
  }
}

TEST(CheckArchives, TheHubsConferencesNameThoseOfThePacketAndWarnOfOneItDoesNotList) {
  const TempFolder folder;
  folder.writeFile("L.TXT", "Disk report\r\n");
  // Both runs write to the same packet, and the second adds its message at the end. The first
  // message takes 256 bytes after the identification block, so the second begins at 384, the
  // offset that the warning names.
  ASSERT_EQ(
      runFixture(TOLBRIX_PROGRAM, folder, {"/R:OURBBS", "/L:L.TXT", "/S:Disks", "/C:3"}).status, 0);
  ASSERT_EQ(
      runFixture(TOLBRIX_PROGRAM, folder, {"/R:OURBBS", "/L:L.TXT", "/S:Other", "/C:7"}).status, 0);
  // The hub's packet has no messages; its list of conferences is all that the check takes from it,
  // and 7 is missing there.
  writeHubPacket(folder / "HUB.QWK", controlDat("HUB", {{3, "Reports"}}), {});
  const std::string warning =
      "warning at offset 384 (message 2): the hub HUB lists no conference 7: a hub drops a "
      "message for a conference that it does not carry\n";
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  };
  // Both rows give the same warning and the same listing. --strict changes the exit status and
  // nothing that this test compares at the start of the output.
  const Row rows[] = {
      {"named", {"--hub", "HUB.QWK", "OURBBS.MSG"}, 0},
      {"a problem under --strict", {"--strict", "--hub", "HUB.QWK", "OURBBS.MSG"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = runCheck(folder, row.arguments);
    EXPECT_EQ(result.status, row.status) << result.console;
    EXPECT_TRUE(result.output.starts_with(warning + "conference 3 \"Reports\": 1 message\n"
                                                    "conference 7: 1 message\n"))
        << result.output;
  }
  // tolbrix-pack holds to the same rule, but its warning is looked for on the console, where
  // tolbrix-check puts it in the output.
  const ProgramResult packed = runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(),
                                            {"--strict", "--hub", "HUB.QWK", "OURBBS.MSG"});
  EXPECT_EQ(packed.status, 1);
  EXPECT_TRUE(packed.console.starts_with(warning)) << packed.console;
  // The list kept beside the ledger serves when no --hub is named.
  folder.writeFile(".OURBBS.conferences", controlDat("HUB", {{3, "Reports"}, {7, "Other"}}));
  // This list does name conference 7, so --strict finds nothing to hold back and the archive is
  // made.
  EXPECT_EQ(runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"--strict", "OURBBS.MSG"}).status,
            0);
  EXPECT_TRUE(folder.exists("OURBBS.REP"));
}

}  // namespace
}  // namespace tolbrix::test
