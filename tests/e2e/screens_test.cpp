// The screens of the built program, without a terminal and under a pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/program_runner.h"
#include "support/screens.h"
#include "support/temp_folder.h"
#include "support/terminal_run.h"

namespace tolbrix::test {
namespace {

// Compares what the built program shows, byte for byte, in two settings: with its output captured,
// as in a log, and on a pseudo-terminal. A log gets the help screen, a one-line failure or a note,
// but no banner; a terminal gets the banner first. Most terminal tests go through TerminalRun,
// while the last one forks its own child, because it has to send standard output to a file and set
// TERM.
TEST(ScreensWithoutTerminal, GoToStandardErrorExactly) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  };
  // A log gets no banner; the help screen is shown, and a command line that posts nothing fails.
  const Row rows[] = {
      {"no argument", {}, 0},
      {"blanks only", {"  ", " "}, 0},
      {"lower-case /h", {"/h"}, 0},
      {"no switch", {"HELLO"}, 2},
      {"a file name alone", {"NOTES.TXT"}, 2},
      {"switches written with -", {"-r", "OURBBS", "-l", "x.txt"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const ProgramResult result = runTolbrix(folder.path(), row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.console, helpScreenUtf8());
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
}

constexpr std::string_view NO_LIST_FILE_WORDS =
    "cannot open the list file NOTES.TXT: no such file (name it with /L:, relative to the current "
    "folder)";

TEST(ScreensWithoutTerminal, AFailureIsOneLineAndASuccessNothing) {
  TempFolder folder;
  const ProgramResult failed = runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"});
  EXPECT_EQ(failed.status, 53);
  EXPECT_EQ(failed.console,
            "tolbrix: error 53 at location 1: " + std::string(NO_LIST_FILE_WORDS) + "\n");
  // A failed post must not leave a packet behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(folder / "OURBBS.MSG"));

  folder.writeFile("NOTES.TXT", "Some notes\r\n");
  const ProgramResult posted = runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"});
  EXPECT_EQ(posted.status, 0);
  EXPECT_EQ(posted.console, "");
  EXPECT_EQ(posted.output, "");
}

TEST(ScreensOnTerminal, AFailureKeepsItsReportAndSaysItInWordsBelow) {
  TempFolder folder;
  TerminalRun run(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"});
  EXPECT_EQ(run.wait(), 53);
  // Only the end of the screen is compared here and in the next test; what comes before the banner
  // is the matter of the last test.
  EXPECT_TRUE(
      run.screen().ends_with(onTerminal(bannerScreenUtf8() + "\nError 53  at pgm-ctr: 1 \n" +
                                        "tolbrix: " + std::string(NO_LIST_FILE_WORDS) + "\n")))
      << run.screen();
}

TEST(ScreensOnTerminal, ANoteStandsBelowTheBannerAndAloneInALog) {
  constexpr std::string_view NOTE = "/X:2 is no switch and was passed over\n";
  const std::vector<std::string> arguments = {"/L:NOTES.TXT", "/R:OURBBS", "/X:2"};
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "Some notes\r\n");
  TerminalRun run(folder.path(), arguments);
  EXPECT_EQ(run.wait(), 0);
  EXPECT_TRUE(run.screen().ends_with(onTerminal(bannerScreenUtf8() + std::string(NOTE))))
      << run.screen();
  const ProgramResult logged = runTolbrix(folder.path(), arguments);
  EXPECT_EQ(logged.status, 0);
  EXPECT_EQ(logged.console, NOTE);
}

std::string readAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return bytes;  // EIO once the child has closed the terminal
    }
  }
}

TEST(ScreensOnTerminal, BannerReachesTheTerminalNotRedirectedOutput) {
  struct Row {
    const char* term;  // nullptr: TERM unset
    bool cleared;
  };
  // A terminal that says nothing of itself, or that it is dumb, gets no clear sequence.
  for (const Row row : {Row{"xterm", true}, Row{"dumb", false}, Row{nullptr, false}}) {
    SCOPED_TRACE(row.term == nullptr ? "unset" : row.term);
    TempFolder folder;
    const std::string redirected = (folder / "stdout.txt").string();
    std::vector<std::string> words = commandWords(TOLBRIX_PROGRAM, {"NOTES.TXT"}, false);
    const std::vector<char*> argv = argvOf(words);
    int terminal = -1;
    // The child starts with the new terminal as its standard input, output and error; the parent
    // keeps the other end.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only descriptor 1 moves to the file. Standard error stays on the terminal, so the screens
      // can reach the parent only that way.
      const int out = ::open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(125);
      if (row.term == nullptr) {
        unsetenv("TERM");
      } else {
        setenv("TERM", row.term, 1);
      }
      execvp(argv[0], argv.data());
      // Reached only if the program could not be started. _exit keeps the forked copy of the test
      // from running on, and 125 fails the check for status 2.
      _exit(125);
    }
    // Read to the end before waiting: a child that fills the terminal's buffer would block, and
    // waitpid would never return.
    const std::string screen = readAll(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The terminal turns each line end into CR LF.
    const std::string expected =
        (row.cleared ? "\x1b[H\x1b[2J" : "") + bannerScreenUtf8() + helpScreenUtf8();
    std::string onTerminal;
    for (const char c : expected)
      onTerminal += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(screen, onTerminal);
    // Looks for the bytes themselves, so it does not rest on the helpers that built the expected
    // screen.
    EXPECT_NE(screen.find("\xE2\x94\x8C"), std::string::npos);  // the box corner, in UTF-8
    // Nothing may land in the redirected file, neither banner nor help.
    EXPECT_EQ(readWholeFile(redirected), "");
  }
}

}  // namespace
}  // namespace tolbrix::test
