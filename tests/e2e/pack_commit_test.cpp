// The commit of a pack: the new REP takes the REP's place only while the REP is what the pack
// read, so that a REP uploaded and moved away meanwhile never comes back with its messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "pack/pack_commit.h"
#include "pack/pack_plan.h"
#include "packet/layout.h"
#include "support/in_memory.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// Adds one message with the real program, then removes the list file so that it does not lie among
// the files under test. A failed ASSERT here leaves this function but not the test that called it.
void post(const TempFolder& folder, const std::string& subject) {
  folder.writeFile("L.TXT", "Text of " + subject + "\r\n");
  ASSERT_EQ(
      runTolbrix(folder.path(), {"/R:" + OUR_BAD.id, "/L:L.TXT", "/S:" + subject, "/C:3"}).status,
      0);
  std::filesystem::remove(folder / "L.TXT");
}

ProgramResult runPack(const TempFolder& folder) {
  return runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {OUR_BAD.messageFile});
}

// Calls the two halves of a pack, planPack and commitPack, in this process, so that a row can
// change the REP at exactly the moment between them.
TEST(PackCommit, AREPThatChangedWhileThePackRanIsLeftAndNothingIsPacked) {
  struct Row {
    const char* name;
    bool packedBefore;  // a REP is there when the pack begins
    std::function<void(const TempFolder&)> meanwhile;
    std::string complaint;
  };
  const std::string rep = OUR_BAD.rep;
  const std::string changed = rep + " was moved away or changed while the pack ran";
  const Row rows[] = {
      {"moved away, as an upload does", true,
       [&](const TempFolder& folder) { std::filesystem::rename(folder / rep, folder / "SENT"); },
       changed},
      {"replaced by a copy of itself", true,
       [&](const TempFolder& folder) {
         // The copy has the same bytes but is another file, so a commit that compared contents
         // alone would not notice the exchange.
         std::filesystem::copy_file(folder / rep, folder / "SENT");
         std::filesystem::rename(folder / "SENT", folder / rep);
       },
       changed},
      {"emptied in place", true,
       [&](const TempFolder& folder) { std::filesystem::resize_file(folder / rep, 0); }, changed},
      {"one put where there was none", false,
       [&](const TempFolder& folder) { folder.writeFile(rep, "another REP"); },
       rep + " appeared while the pack ran"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    if (row.packedBefore) {
      post(folder, "FIRST");
      ASSERT_EQ(runPack(folder).status, 0);
    }
    post(folder, "SECOND");
    // Taken before the plan is made: a commit that gives up must leave the packet with these very
    // bytes.
    const std::string packet = folder.readFile(OUR_BAD.messageFile);

    const std::optional<pack::PackNames> names = pack::packNamesFor(folder / OUR_BAD.messageFile);
    ASSERT_TRUE(names);
    StringSink errors;
    std::string failure;
    {
      // The plan lives in this inner block, so it is destroyed before the folder is checked and
      // before the next pack runs.
      pack::PackPlan plan = pack::planPack(*names, check::Strictness::WARNINGS_PASS, errors);
      row.meanwhile(folder);
      try {
        // This has to throw. If it returns, failure stays empty and the check of the complaint
        // below fails.
        pack::commitPack(*names, plan, errors);
      } catch (const std::runtime_error& error) {
        failure = error.what();
      }
    }
    // Each complaint begins with the REP's name, so joining it to the folder gives the full path
    // followed by the rest of the message.
    EXPECT_TRUE(failure.starts_with((folder / row.complaint).string())) << failure;
    const std::string& message = OUR_BAD.messageFile;
    EXPECT_EQ(folder.exists(message) ? folder.readFile(message) : "", packet);
    EXPECT_FALSE(folder.exists("." + OUR_BAD.id + ".REP.new"));
    // SENT remains in the row that moved the REP away; in the row with the copy it was renamed
    // back over the REP.
    if (row.packedBefore && folder.exists("SENT")) {
      // The next pack packs the new message alone, into a REP of its own.
      ASSERT_EQ(runPack(folder).status, 0);
      // The member equals the saved packet, which has SECOND but not FIRST, so the message that
      // left with SENT is not packed again.
      EXPECT_EQ(zipfileMember(folder / rep, OUR_BAD.member), packet);
    }
  }
}

TEST(PackCommit, ALedgerThatIsASymbolicLinkIsSetAsideAndTheFileItLeadsToKept) {
  const std::string ledger = "." + OUR_BAD.id + ".ledger";
  TempFolder folder;
  post(folder, "FIRST");
  ASSERT_EQ(runPack(folder).status, 0);
  // The link leads to the genuine ledger, so the pack objects to the link and not to what the file
  // says.
  std::filesystem::rename(folder / ledger, folder / "KEPT");
  std::filesystem::create_symlink("KEPT", folder / ledger);
  const std::string kept = folder.readFile("KEPT");

  post(folder, "SECOND");
  const ProgramResult packed = runPack(folder);
  EXPECT_EQ(packed.status, 0);
  EXPECT_EQ(packed.console, "tolbrix-pack: " + ledger +
                                " is a symbolic link, not a regular file; the pack goes on "
                                "without it, and sets it aside as " +
                                ledger + ".bad when it writes the next\n");
  // Writing the next ledger through the link would have changed this file.
  EXPECT_EQ(folder.readFile("KEPT"), kept);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / (ledger + ".bad")));
  // symlink_status looks at the entry itself; plain status would follow a link and accept the file
  // behind it.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / ledger)));
}

}  // namespace
}  // namespace tolbrix::test
