// tolbrix-send reading the hub's packet against the ledger of tolbrix-pack: nights of a send and
// a fetch from the scripted hub on 127.0.0.1, and --confirm of a packet on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/ftp_hub.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/qwk_fixtures.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

ProgramResult runIn(const std::filesystem::path& program, const TempFolder& folder,
                    const std::vector<std::string>& arguments) {
  RunOptions options;
  options.underWrapper = false;
  return runProgramIn(program, folder.path(), arguments, options);
}

// Two messages posted to conference 3 and packed into OURBBS.REP, with the ledger beside it;
// gives their lines as the REP holds them, "Disks" first.
std::vector<WrittenMessage> postAndPack(const TempFolder& folder) {
  for (const char* subject : {"Disks", "Mail"}) {
    folder.writeFile("L.TXT", std::string(subject) + " report\r\n  all well\r\n");
    const ProgramResult posted = runIn(
        TOLBRIX_PROGRAM, folder, {"/R:OURBBS", "/L:L.TXT", std::string("/S:") + subject, "/C:3"});
    EXPECT_EQ(posted.status, 0) << posted.console;
  }
  const ProgramResult packed = runIn(TOLBRIX_PACK_PROGRAM, folder, {"OURBBS.MSG"});
  EXPECT_EQ(packed.status, 0) << packed.console;
  return messagesOf(pack::memberBytes(pack::openZip(folder / "OURBBS.REP"), 0));
}

void writeHubQwk(const std::filesystem::path& file, const std::vector<HubMessage>& messages) {
  writeHubPacket(file, controlDat("HUB", {{3, "Reports"}}), messages);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

TEST(SendReturns, ANightsPacketTellsWhatCameBackAndALaterOneWhatIsMissing) {
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  const TempFolder folder;
  const std::vector<WrittenMessage> ours = postAndPack(folder);
  ASSERT_EQ(ours.size(), 2U);
  const TempFolder hubRoot;
  // The first night's packet holds Mail, not Disks; the second neither.
  writeHubQwk(hubRoot / "OURBBS.QWK",
              {{3, "THE ACCOUNT", textOf(ours[1].lines), "MAIL"}, {3, "SOMEONE", textOf({"hi"})}});
  const FtpHub hub = FtpHub::scripted(hubRoot.path(), {"--sessions", "2"});
  const std::vector<std::string> options = {"--netrc", writeNetrc(folder, "node", "secret"),
                                            "--missing-after-hours", "0"};
  std::vector<std::string> night = options;
  night.insert(night.end(), {hub.url(), "OURBBS.REP"});

  // Without a terminal, a night where nothing is missing says nothing.
  const ProgramResult first = runIn(TOLBRIX_SEND_PROGRAM, folder, night);
  EXPECT_EQ(first.status, 0) << first.console;
  EXPECT_EQ(first.output, "");
  EXPECT_EQ(first.console, "");

  writeHubQwk(hubRoot / "OURBBS.QWK", {{3, "SOMEONE", textOf({"news of the day"})}});
  night.insert(night.begin(), "--fetch-only");
  const ProgramResult second = runIn(TOLBRIX_SEND_PROGRAM, folder, night);
  EXPECT_EQ(second.status, 1) << second.console;
  EXPECT_EQ(second.console, "");
  // The board has not read the first packet: the second waits beside it, and is the one read.
  EXPECT_TRUE(folder.exists("OURBBS.QWK.1"));
  const std::vector<std::string> lines = linesOf(second.output);
  ASSERT_EQ(lines.size(), 2U) << second.output;
  // Missing since the send that the ledger recorded, not since the packing.
  EXPECT_TRUE(lines[0].starts_with("missing  conference 3 \"Reports\"  sent ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("subject=\"DISKS\"")) << lines[0];
  EXPECT_EQ(lines[1], "0 came back, 0 not yet, 1 missing");
}

TEST(SendReturns, APacketOnTheDiskIsReadWithConfirm) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string part;  // of the report, or of the complaint when the status is 2; "" for none
  };
  const std::string back = "{\"state\":\"came back\",\"conference\":3,\"conferenceName\":";
  const Row rows[] = {
      {"no report without a terminal when all is well", {"--confirm", "OURBBS.QWK"}, 0, ""},
      {"JSON always", {"--json", "--confirm", "OURBBS.QWK"}, 0, back},
      {"a packet that waited beside one", {"--json", "--confirm", "OURBBS.QWK.1"}, 0, back},
      {"no URL beside it", {"--confirm", "OURBBS.QWK", "ftp://127.0.0.1:1/"}, 2, "give no URL"},
      {"a name of no packet", {"--confirm", "OURBBS.ZIP"}, 2, "is not named <ID>.QWK"},
      {"an option of the send",
       {"--confirm", "OURBBS.QWK", "--no-fetch"},
       2,
       "so --no-fetch has nothing to do"},
      {"hours that are no number",
       {"--missing-after-hours", "a day", "--confirm", "OURBBS.QWK"},
       2,
       "--missing-after-hours needs a number from 0 to 87600"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempFolder folder;
    const std::vector<WrittenMessage> ours = postAndPack(folder);
    ASSERT_EQ(ours.size(), 2U);
    for (const char* name : {"OURBBS.QWK", "OURBBS.QWK.1", "OURBBS.ZIP"})
      writeHubQwk(folder / name, {{3, "THE ACCOUNT", textOf(ours[0].lines), "DISKS"}});
    const ProgramResult read = runIn(TOLBRIX_SEND_PROGRAM, folder, row.arguments);
    EXPECT_EQ(read.status, row.status) << read.console;
    if (row.status == 2) {
      EXPECT_EQ(read.output, "");
      EXPECT_NE(read.console.find(row.part), std::string::npos) << read.console;
    } else if (row.part.empty()) {
      EXPECT_EQ(read.output, "");
    } else {
      EXPECT_NE(read.output.find(row.part), std::string::npos) << read.output;
      // Never sent by tolbrix-send: the packing stands for the send.
      EXPECT_NE(read.output.find("\"sent\":null"), std::string::npos) << read.output;
    }
  }
}

TEST(SendReturns, AFailureToRecordTheSendIsAWarningAndTheSendStands) {
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  const TempFolder folder;
  postAndPack(folder);
  // A REP that no ledger can be recorded from, beside the ledger of the pack.
  folder.writeFile("OURBBS.REP", "no zip archive");
  const TempFolder hubRoot;
  const FtpHub hub = FtpHub::scripted(hubRoot.path(), {});
  const ProgramResult sent = runIn(
      TOLBRIX_SEND_PROGRAM, folder,
      {"--netrc", writeNetrc(folder, "node", "secret"), "--no-fetch", hub.url(), "OURBBS.REP"});
  EXPECT_EQ(sent.status, 0) << sent.console;
  EXPECT_TRUE(sent.console.starts_with("tolbrix-send: warning: the send was not recorded"))
      << sent.console;
  EXPECT_EQ(std::count(sent.console.begin(), sent.console.end(), '\n'), 1) << sent.console;
  EXPECT_FALSE(folder.exists("OURBBS.REP"));
  EXPECT_EQ(readWholeFile(hubRoot / "OURBBS.REP"), "no zip archive");
}

}  // namespace
}  // namespace tolbrix::test
