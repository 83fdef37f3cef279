// The companions with standard output or standard error a pipe whose reader has gone, as under
// `| head`: a failed write of their own output is reported as their exit status says, never a
// death by SIGPIPE, and a pack that happened still says that it packed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

void post(const TempFolder& folder, const std::string& subject) {
  folder.writeFile("L.TXT", "Text of the report\r\n");
  ASSERT_EQ(
      runTolbrix(folder.path(), {"/R:" + OUR_BAD.id, "/L:L.TXT", "/S:" + subject, "/C:3"}).status,
      0);
  std::filesystem::remove(folder / "L.TXT");
}

TEST(ClosedPipe, AFailedWriteIsTheExitStatusThatTheManPageGives) {
  const std::string brokenOutput = "cannot write the standard output: Broken pipe";
  struct Row {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    ClosedPipe closed;
    int status;
    std::string console;  // a line of it, when standard error is open
    bool packed;          // the REP holds the second report
  };
  const Row rows[] = {
      {"a listing into a closed pipe",
       TOLBRIX_CHECK_PROGRAM,
       {OUR_BAD.messageFile},
       ClosedPipe::OUTPUT,
       2,
       "tolbrix-check: " + brokenOutput + "\n",
       false},
      {"a complaint into a closed pipe",
       TOLBRIX_CHECK_PROGRAM,
       {"--bogus", OUR_BAD.messageFile},
       ClosedPipe::CONSOLE,
       2,
       "",
       false},
      {"a summary into a closed pipe after the pack",
       TOLBRIX_PACK_PROGRAM,
       {OUR_BAD.messageFile},
       ClosedPipe::OUTPUT,
       0,
       "tolbrix-pack: " + brokenOutput + "; " + OUR_BAD.rep + ": 2 messages",
       true},
      {"a warning into a closed pipe before the pack",
       TOLBRIX_PACK_PROGRAM,
       {OUR_BAD.messageFile},
       ClosedPipe::CONSOLE,
       0,
       "",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    post(folder, "FIRST");
    ASSERT_EQ(runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {OUR_BAD.messageFile}).status, 0);
    // The same text again: the pack warns that the hub drops it.
    post(folder, "SECOND");
    RunOptions options;
    options.closedPipe = row.closed;
    const ProgramResult result = runProgramIn(row.program, folder.path(), row.arguments, options);
    EXPECT_EQ(result.status, row.status);
    EXPECT_NE(result.console.find(row.console), std::string::npos) << result.console;
    const std::string member = zipfileMember(folder / OUR_BAD.rep, OUR_BAD.member);
    EXPECT_EQ(member.find("SECOND") != std::string::npos, row.packed);
  }
}

}  // namespace
}  // namespace tolbrix::test
