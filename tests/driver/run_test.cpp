#include "driver/run.h"

#include <gtest/gtest.h>

#include "cmdline/screens.h"
#include "support/recording_console.h"

namespace tolbrix {
namespace {

using test::RecordingConsole;

std::string helpScreen() {
  std::string text;
  for (const std::string_view line : helpLines())
    text += std::string(line) + "\n";
  return text;
}

std::string bannerScreen() {
  std::string text = std::string(RecordingConsole::CLEAR_MARK) + "\n";
  for (const std::string& line : bannerBoxLines())
    text += line + "\n";
  return text + "\n";
}

struct Outcome {
  int status;
  std::string screen;
};

Outcome run(
    std::vector<std::string> arguments, BreakCheck takeBreak = [] { return false; }) {
  RecordingConsole console;
  const int status = runProgram({std::move(arguments), console, std::move(takeBreak), [] {
                                   return ClockInstant{0, 0};
                                 }});
  return {status, console.transcript};
}

TEST(RunProgram, HelpAloneWithoutClearingOrBanner) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"   "}, {"/h"}, {"/H"}}) {
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.screen, helpScreen());
  }
}

TEST(RunProgram, TailWithoutSlashShowsBannerThenHelp) {
  const Outcome outcome = run({"NOTES.TXT"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.screen, bannerScreen() + helpScreen());
}

TEST(RunProgram, BreakKeyDuringTheBannerEndsTheRunQuietly) {
  const Outcome outcome = run({"/R:OURBBS"}, [looks = 0]() mutable { return ++looks == 3; });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.screen, std::string(RecordingConsole::CLEAR_MARK) + "\n" + bannerBoxLines()[0] +
                                "\n" + bannerBoxLines()[1] + "\n");
}

TEST(RunProgram, BreakKeyDuringHelpBelowTheBannerEndsTheRunQuietly) {
  // Five looks for the banner, then the first text line of the help screen.
  const Outcome outcome = run({"HELLO"}, [looks = 0]() mutable { return ++looks == 6; });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.screen, bannerScreen());
}

}  // namespace
}  // namespace tolbrix
