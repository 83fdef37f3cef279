// The pack's duplicate check: a message that this pack adds repeats one that the REP holds, one
// that a staging file left behind holds, or one that the ledger remembers, and --strict judges
// only the messages that this pack adds.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

ProgramResult runPack(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), arguments);
}

// Appends a message with the subject and a text of its own to OURBBS.MSG, in conference 3;
// `more` adds switches.
void post(const TempFolder& folder, const std::string& subject,
          std::vector<std::string> more = {}) {
  const std::string list = "L" + subject + ".TXT";
  folder.writeFile(list, "Text of " + subject + "\r\n");
  more.insert(more.begin(), {"/R:OURBBS", "/L:" + list, "/S:" + subject, "/C:3"});
  RunOptions options;
  options.underWrapper = false;
  ASSERT_EQ(runProgramIn(TOLBRIX_PROGRAM, folder.path(), more, options).status, 0);
  std::filesystem::remove(folder / list);
}

std::string duplicateOf(std::uint64_t offset, std::uint64_t message, const std::string& earlier) {
  return "warning at offset " + std::to_string(offset) + " (message " + std::to_string(message) +
         "): a duplicate of " + earlier +
         ": the same conference and the same text above the tear line, blanks aside, which "
         "Synchronet drops as a duplicate (and binkterm-php too when addressee, subject and the "
         "whole text are the same); tolbrix /U makes every message unique\n";
}

TEST(PackDuplicates, ARepeatOfWhatTheRepOrAStagingFileHoldsIsOneWithoutTheLedger) {
  struct Row {
    const char* name;
    // Leaves OURBBS.MSG with REPORT, a repeat of a message that the folder holds elsewhere.
    void (*arrange)(const TempFolder&);
    std::string warning;
  };
  const Row rows[] = {
      {"in the REP",
       [](const TempFolder& folder) {
         post(folder, "REPORT");
         ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
         post(folder, "REPORT");
       },
       duplicateOf(128, 1, "message 1 of OURBBS.MSG in OURBBS.REP")},
      {"in a staging file that a killed pack left",
       [](const TempFolder& folder) {
         post(folder, "OTHER");
         post(folder, "REPORT");
         std::filesystem::rename(folder / "OURBBS.MSG", folder / ".OURBBS.MSG.staged-1");
         post(folder, "REPORT");
       },
       duplicateOf(128, 1, "message 2 of .OURBBS.MSG.staged-1")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    row.arrange(folder);
    // The ledger that would have told is gone: deleted, or never written by a killed pack.
    std::filesystem::remove(folder / ".OURBBS.ledger");
    const std::map<std::string, std::string> before = folderState(folder.path());
    const ProgramResult strict = runPack(folder, {"--strict", "OURBBS.MSG"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.console, row.warning +
                                  "tolbrix-pack: OURBBS.MSG has 1 warning, which --strict counts "
                                  "as problems; nothing was changed\n");
    EXPECT_EQ(folderState(folder.path()), before);
    const ProgramResult lenient = runPack(folder, {"OURBBS.MSG"});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.console, row.warning);
  }
}

TEST(PackDuplicates, StrictJudgesOnlyWhatThePackAddsSoARepWithARepeatBlocksNoLaterPack) {
  TempFolder folder;
  post(folder, "REPORT");
  post(folder, "REPORT");
  // Packed without --strict, the repeat goes into the REP with its warning.
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  // A public message in conference 0 draws a warning too.
  post(folder, "ZERO", {"/C:0"});
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);

  post(folder, "NEWS");
  const ProgramResult strict = runPack(folder, {"--strict", "OURBBS.MSG"});
  EXPECT_EQ(strict.status, 0);
  EXPECT_EQ(strict.console, "");
  EXPECT_EQ(messagesOf(unzipMember(folder / "OURBBS.REP", "OURBBS.MSG")).size(), 4U);
}

}  // namespace
}  // namespace tolbrix::test
