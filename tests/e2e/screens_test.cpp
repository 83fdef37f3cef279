// The screens of the built program, without a terminal and under a pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/program_runner.h"
#include "support/screens.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

TEST(ScreensWithoutTerminal, GoToStandardErrorExactly) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string console;
  };
  const Row rows[] = {
      {"no argument", {}, helpScreenUtf8()},
      {"blanks only", {"  ", " "}, helpScreenUtf8()},
      {"lower-case /h", {"/h"}, helpScreenUtf8()},
      {"no switch", {"HELLO"}, bannerScreenUtf8() + helpScreenUtf8()},
      {"a file name alone", {"NOTES.TXT"}, bannerScreenUtf8() + helpScreenUtf8()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const ProgramResult result = runTolbrix(folder.path(), row.arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, row.console);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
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
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int out = ::open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(125);
      if (row.term == nullptr) {
        unsetenv("TERM");
      } else {
        setenv("TERM", row.term, 1);
      }
      execvp(argv[0], argv.data());
      _exit(125);
    }
    const std::string screen = readAll(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The terminal turns each line end into CR LF.
    const std::string expected =
        (row.cleared ? "\x1b[H\x1b[2J" : "") + bannerScreenUtf8() + helpScreenUtf8();
    std::string onTerminal;
    for (const char c : expected)
      onTerminal += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(screen, onTerminal);
    EXPECT_NE(screen.find("\xE2\x94\x8C"), std::string::npos);  // the box corner, in UTF-8
    EXPECT_EQ(readWholeFile(redirected), "");
  }
}

}  // namespace
}  // namespace tolbrix::test
