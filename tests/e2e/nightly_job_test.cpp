// The README's nightly job, examples/nightly-job.sh, as cron runs it: installed with the programs
// into a root of its own, started by its absolute path with cron's bare environment, no terminal
// and the home folder as its current folder. A good night prints nothing, so cron mails nothing;
// a bad one prints what failed and exits with a status other than 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

namespace fs = std::filesystem;

class NightlyJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (underEmulator()) return;
    root_ = new TempFolder;
    installed_ = runProgramIn(
        CMAKE_PROGRAM, root_->path(),
        {"--install", TOLBRIX_BUILD_FOLDER, "--prefix", (root_->path() / "usr").string()},
        asTool());
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    if (underEmulator()) GTEST_SKIP() << "the job starts the installed programs without qemu-user";
    ASSERT_EQ(installed_.status, 0) << installed_.console << installed_.output;
    fs::create_directory(home_ / "reply");
    fs::create_directory(home_ / "reports");
  }

  // The job by its absolute path under cron's environment; the folders are named in the
  // variables that a crontab line sets.
  ProgramResult runJob(const std::string& hub = "") const {
    const fs::path usr = root_->path() / "usr";
    return runProgramIn(
        "/usr/bin/env", home_.path(),
        {"-i", "PATH=/usr/bin:/bin", "HOME=" + home_.path().string(), "SHELL=/bin/sh",
         "TOLBRIX_BIN=" + (usr / "bin").string(), "TOLBRIX_REPLY=" + (home_ / "reply").string(),
         "TOLBRIX_LIST=" + (home_ / "reports" / "night.txt").string(), "TOLBRIX_HUB=" + hub,
         (usr / "share/doc/tolbrix/examples/nightly-job.sh").string()},
        asTool());
  }

  void writeReport(std::string_view text) const {
    writeWholeFile(home_ / "reports" / "night.txt", text);
  }

  static inline TempFolder* root_ = nullptr;
  static inline ProgramResult installed_;
  const TempFolder home_;
};

TEST_F(NightlyJob, AGoodNightPrintsNothingAndLeavesTheRepForTheHub) {
  writeReport("/dev/sda1  45% used\n/dev/sdb1  12% used\n");
  const ProgramResult night = runJob();
  EXPECT_EQ(night.status, 0);
  EXPECT_EQ(night.console, "");
  EXPECT_EQ(night.output, "");
  EXPECT_FALSE(fs::exists(home_ / "reply" / "OURBBS.MSG"));
  const std::string packet = zipfileMember(home_ / "reply" / "OURBBS.REP", "OURBBS.MSG");
  ASSERT_GE(packet.size(), 3U * 128U);
  const std::string header = packet.substr(128, 128);
  EXPECT_EQ(header.substr(71, 25), "NIGHTLY REPORT           ");
  EXPECT_EQ(static_cast<unsigned char>(header[123]) | static_cast<unsigned char>(header[124]) << 8,
            2);
  const std::string text = packet.substr(256);
  EXPECT_NE(text.find("/dev/sdb1  12% used\xE3"), std::string::npos);
  // The stamp line of /U, which keeps a report that did not change from being dropped.
  EXPECT_NE(text.find("\xE3Posted "), std::string::npos);
}

// Each bad night prints its cause, and what it names, on standard error and fails.
TEST_F(NightlyJob, ABadNightSaysWhatFailedAndFails) {
  struct Row {
    const char* night;
    bool report;        // whether the report was written
    const char* rep;    // the bytes of a REP left from before, or nullptr
    const char* hub;    // the hub's address for the send, or "" for none
    int status;         // the job's exit status
    const char* cause;  // a part of the first line printed
    std::size_t lines;  // the lines printed, or 0 for any number
  };
  const Row rows[] = {
      {"the report was not written", false, nullptr, "", 53,
       "tolbrix: error 53 at location 1: cannot open the list file", 1},
      {"a REP the pack cannot read", true, "not a zip archive", "", 1, "OURBBS.REP", 0},
      // No netrc in the job's home: nothing is sent, and the packed REP stays for the next night.
      {"no login for the hub", true, nullptr, "ftp://127.0.0.1:1/", 2, "tolbrix-send: ", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.night);
    fs::remove_all(home_ / "reply");
    fs::remove_all(home_ / "reports" / "night.txt");
    fs::create_directory(home_ / "reply");
    if (row.report) writeReport("Nothing new tonight.\n");
    if (row.rep != nullptr) writeWholeFile(home_ / "reply" / "OURBBS.REP", row.rep);
    const ProgramResult night = runJob(row.hub);
    EXPECT_EQ(night.status, row.status);
    EXPECT_EQ(night.output, "");
    EXPECT_NE(night.console.find(row.cause), std::string::npos) << night.console;
    EXPECT_TRUE(night.console.ends_with("\n")) << night.console;
    if (row.lines != 0) {
      EXPECT_EQ(
          static_cast<std::size_t>(std::count(night.console.begin(), night.console.end(), '\n')),
          row.lines)
          << night.console;
    }
    // Nothing reached the hub: a REP stays as it was, a packed one stays to be sent, or there is
    // none.
    if (row.rep != nullptr) {
      EXPECT_EQ(readWholeFile(home_ / "reply" / "OURBBS.REP"), row.rep);
    } else {
      EXPECT_EQ(fs::exists(home_ / "reply" / "OURBBS.REP"), *row.hub != '\0');
    }
  }
}

// A warning does not stop the pack, and the REP goes to the hub, but the job prints the pack's
// lines so that the warning reaches the sysop.
TEST_F(NightlyJob, AWarningIsPrintedAndTheRepIsPacked) {
  writeReport("Subject: the disks\n/dev/sda1  45% used\n");
  const ProgramResult night = runJob();
  EXPECT_EQ(night.status, 0);
  EXPECT_NE(night.console.find("(message 1): line 1 begins with \"Subject:\""), std::string::npos)
      << night.console;
  EXPECT_NE(night.console.find("packed with 1 warning"), std::string::npos) << night.console;
  EXPECT_TRUE(fs::exists(home_ / "reply" / "OURBBS.REP"));
}

}  // namespace
}  // namespace tolbrix::test
