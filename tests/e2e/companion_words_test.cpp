// What the companions say beside their work: their version, the warnings summed up, the warnings
// of a pack and the pack that finishes an interrupted one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t countOf(const std::string& text, std::string_view part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

// Posts the same text `times` times into OURBBS.MSG, conference 3.
void postRepeatedly(const TempFolder& folder, int times) {
  // Because the text never changes, each post after the first is a duplicate of message 1, which
  // is what the flood of warnings is built from.
  folder.writeFile("LIST.TXT", "The nightly report\n");
  for (int i = 0; i < times; ++i)
    ASSERT_EQ(runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:OURBBS", "/C:3"}).status, 0);
}

// The folder stays empty and no packet is named, so a companion that looked for its file before it
// answered would fail here.
TEST(CompanionWords, VersionIsTolbrixVersionAndNeedsNoFile) {
  struct Row {
    const char* program;
    std::string expected;
  };
  const Row rows[] = {
      {TOLBRIX_CHECK_PROGRAM, "tolbrix-check (tolbrix) 1.1\n"},
      {TOLBRIX_PACK_PROGRAM, "tolbrix-pack (tolbrix) 1.1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    const TempFolder folder;
    const ProgramResult result = runProgramIn(row.program, folder.path(), {"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, row.expected);
    EXPECT_EQ(result.console, "");
  }
}

// An empty list file, as a nightly job whose report step failed leaves it.
TEST(CompanionWords, AMessageOfClosingLinesAloneIsAWarningAndUnderStrictAProblem) {
  const TempFolder folder;
  folder.writeFile("LIST.TXT", "");
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:OURBBS", "/C:3"}).status, 0);
  // Offset 256 is where the text of message 1 starts: 128 bytes of identification block, then 128
  // of message header.
  const std::string warning =
      "warning at offset 256 (message 1): the message has no text, only the closing \"---\" "
      "and tagline\n";
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string ending;
  };
  const Row rows[] = {
      {{"OURBBS.MSG"}, 0, warning + "sound: 1 message, 1 warning\n"},
      {{"--strict", "OURBBS.MSG"},
       1,
       warning + "not sound: 1 warning, which --strict counts as problems\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments.front());
    const ProgramResult check = runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), row.arguments);
    EXPECT_EQ(check.status, row.status);
    // Only the end is compared, so whatever the checker lists before its warning and verdict may
    // change without breaking this test.
    EXPECT_TRUE(check.output.ends_with(row.ending)) << check.output;
  }

  // The pack takes the checker's verdict, and says so in its summary line.
  const ProgramResult strict =
      runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"--strict", "OURBBS.MSG"});
  // The strict pack has to run before the plain one: the REP must still be absent after it, and
  // the plain pack creates it.
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.console, warning +
                                "tolbrix-pack: OURBBS.MSG has 1 warning, which --strict counts "
                                "as problems; nothing was changed\n");
  EXPECT_FALSE(folder.exists("OURBBS.REP"));
  const ProgramResult pack = runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"});
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(pack.console, warning);
  // The three blocks are the identification block, the header and one block of text, 3 * 128 = 384
  // bytes.
  EXPECT_EQ(pack.output,
            "OURBBS.REP: 1 message (1 new), 3 blocks, 384 bytes; packed with 1 warning\n");
}

TEST(CompanionWords, WarningsThatFloodAreSummedUp) {
  const TempFolder folder;
  // Of 23 equal messages the first is the original and 22 are duplicates. Twenty warnings are
  // printed one by one and the other 2 are summed up in the held-back line.
  postRepeatedly(folder, 23);
  const std::string heldBack =
      "warnings held back: 2 more warnings of a duplicate of an earlier message, in 2 more "
      "messages; ";
  const ProgramResult check = runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"OURBBS.MSG"});
  EXPECT_EQ(check.status, 0);
  // The leading "): " ties the count to warnings printed for a single message. The summing line
  // speaks of "a duplicate of an earlier message" and so is not counted.
  EXPECT_EQ(countOf(check.output, "): a duplicate of message 1"), 20U);
  EXPECT_TRUE(check.output.ends_with(heldBack + "--json lists every one\n" +
                                     "sound: 23 messages, 22 warnings\n"))
      << check.output;
  const ProgramResult json =
      runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"--json", "OURBBS.MSG"});
  // JSON output holds nothing back, so all 22 warnings are there.
  EXPECT_EQ(countOf(json.output, "\"warning\":\"a duplicate of message 1"), 22U);

  const ProgramResult pack = runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"});
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(countOf(pack.console, "): a duplicate of message 1"), 20U);
  // The pack sums up in the same words as the checker, but its hint names tolbrix-check as the
  // program to run with --json.
  EXPECT_TRUE(
      pack.console.ends_with(heldBack + "tolbrix-check --json lists every one of a packet\n"))
      << pack.console;
  // The summary line counts the held-back warnings as well: 22, not the 20 that were printed.
  EXPECT_TRUE(pack.output.ends_with("; packed with 22 warnings\n")) << pack.output;
}

}  // namespace
}  // namespace tolbrix::test
