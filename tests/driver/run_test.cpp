/*
 * Drives whole runs of the program inside the test process and compares exit status and screen
 * text. runInProcess takes the arguments and, where a test needs them, a function that the run
 * asks about the break key and the kind of reader behind the console. The expected screens are put
 * together from the banner and help helpers.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include "driver/error_report.h"
#include "support/in_process_run.h"
#include "support/screens.h"

namespace tolbrix {
namespace {

using test::RecordingConsole;
using test::runInProcess;
using test::RunOutcome;

using test::helpScreen;

// The screen of a run that shows the banner: cleared first.
std::string bannerScreen() {
  return std::string(RecordingConsole::CLEAR_MARK) + test::bannerScreen();
}

TEST(RunProgram, HelpAloneWithoutClearingOrBanner) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"   "}, {"/h"}, {"/H"}}) {
    const RunOutcome outcome = runInProcess(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.screen, helpScreen());
  }
}

TEST(RunProgram, TailWithoutSlashShowsBannerThenHelpAndFails) {
  const RunOutcome outcome = runInProcess({"NOTES.TXT"});
  // A script's `|| exit` must see that nothing was posted.
  EXPECT_EQ(outcome.status, EXIT_STATUS_NO_SWITCH);
  EXPECT_EQ(outcome.screen, bannerScreen() + helpScreen());
}

TEST(RunProgram, ALogGetsNoClearingAndNoBanner) {
  // The key is not pressed here; the function is passed to reach the parameter after it.
  const auto never = [] { return false; };
  const RunOutcome noSwitch = runInProcess({"NOTES.TXT"}, never, ConsoleReader::LOG);
  EXPECT_EQ(noSwitch.status, EXIT_STATUS_NO_SWITCH);
  EXPECT_EQ(noSwitch.screen, helpScreen());

  const RunOutcome failed = runInProcess({"/R:OURBBS"}, never, ConsoleReader::LOG);
  EXPECT_EQ(failed.status, 64);
  EXPECT_EQ(failed.screen,
            "tolbrix: error 64 at location 1: cannot open the list file: the name is missing or "
            "too long (name the list file with /L:, such as /L:NOTES.TXT)\n");
}

TEST(RunProgram, BreakKeyDuringTheBannerEndsTheRunQuietly) {
  // The count lives in the lambda and grows with each look. The third look answers true, when the
  // empty line and the first two lines of the box are out.
  const RunOutcome outcome =
      runInProcess({"/R:OURBBS"}, [looks = 0]() mutable { return ++looks == 3; });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.screen, std::string(RecordingConsole::CLEAR_MARK) + "\n" + bannerBoxLines()[0] +
                                "\n" + bannerBoxLines()[1] + "\n");
}

TEST(RunProgram, BreakKeyDuringHelpBelowTheBannerEndsTheRunQuietly) {
  // Five looks for the banner, then the first text line of the help screen.
  const RunOutcome outcome =
      runInProcess({"HELLO"}, [looks = 0]() mutable { return ++looks == 6; });
  // Status 0, although an argument without a slash gives EXIT_STATUS_NO_SWITCH once the help is
  // shown to its end.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.screen, bannerScreen());
}

}  // namespace
}  // namespace tolbrix
