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

}  // namespace
}  // namespace tolbrix::test
