// Which messages came back, from tolbrix's own packet: posted with /U and without, packed, and
// found again in the hub's packet as a board returns them.
#include <gtest/gtest.h>

#include "pack/returns.h"
#include "support/in_memory.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/qwk_fixtures.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// Follows two messages from posting to their return, with /U and without. The built programs post
// both into OURBBS.MSG and pack it as OURBBS.REP; the texts read out of that REP then go into a
// hub's packet, which confirmReturns searches in this process. Each step needs the file of the one
// before, so the test stops at the first program that fails.
ProgramResult runFixture(const std::filesystem::path& program, const TempFolder& folder,
                         const std::vector<std::string>& arguments) {
  RunOptions options;
  options.underWrapper = false;
  return runProgramIn(program, folder.path(), arguments, options);
}

TEST(Returns, APackedMessageIsFoundAgainInTheHubsPacket) {
  for (const bool stamped : {true, false}) {
    SCOPED_TRACE(stamped ? "with /U" : "without /U");
    const TempFolder folder;
    folder.writeFile("L.TXT", "Disk report\r\n  /dev/sda1  73% used\r\n");
    std::vector<std::string> post = {"/R:OURBBS", "/L:L.TXT", "/S:Disks", "/C:3"};
    if (stamped) post.push_back("/U");
    ASSERT_EQ(runFixture(TOLBRIX_PROGRAM, folder, post).status, 0);
    folder.writeFile("L.TXT", "Mail report\r\n");
    // Replaces the subject by its place in the list; "/U" was added at the end, so it does not
    // shift it.
    post[2] = "/S:Mail";
    ASSERT_EQ(runFixture(TOLBRIX_PROGRAM, folder, post).status, 0);
    ASSERT_EQ(runFixture(TOLBRIX_PACK_PROGRAM, folder, {"OURBBS.MSG"}).status, 0);
    const std::string packet = pack::memberBytes(pack::openZip(folder / "OURBBS.REP"), 0);
    const std::vector<WrittenMessage> ours = messagesOf(packet);
    ASSERT_EQ(ours.size(), 2U);

    // The first comes back as ViSiON/3 returns it; a reply quotes the second.
    Lines quoted;
    // With a prefix on every line the second text is there only as a quotation, which must not
    // count as its return: the summary expects it under "not yet".
    for (const std::string& line : ours[1].lines)
      quoted.push_back(" SY> " + line);
    writeHubPacket(folder / "OURBBS.QWK", controlDat("HUB", {{3, "Reports"}}),
                   {{3, "THE ACCOUNT", visionText(ours[0].lines)}, {3, "SOMEONE", textOf(quoted)}});
    pack::ReturnsRequest request;
    request.qwkFile = (folder / "OURBBS.QWK").string();
    StringSink out;
    StringSink errors;
    EXPECT_EQ(pack::confirmReturns(request, out, errors), pack::EXIT_RETURNS_SOUND);
    EXPECT_EQ(errors.text(), "");
    // Posted as "Disks" without /Q, the subject is listed in capitals.
    EXPECT_TRUE(out.text().starts_with(
        "came back  conference 3 \"Reports\"  01-05-27 00:10  subject=\"DISKS\"\n"))
        << out.text();
    EXPECT_TRUE(out.text().ends_with("1 came back, 1 not yet, 0 missing\n")) << out.text();
  }
}

}  // namespace
}  // namespace tolbrix::test
