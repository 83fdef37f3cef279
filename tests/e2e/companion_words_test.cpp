// What the companions say beside their work: their version, the warnings summed up, the warnings
// of a pack and the pack that finishes an interrupted one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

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
    EXPECT_TRUE(check.output.ends_with(row.ending)) << check.output;
  }
}

}  // namespace
}  // namespace tolbrix::test
