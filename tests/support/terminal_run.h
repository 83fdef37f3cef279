// Runs the built tolbrix at a terminal of its own, a pseudo-terminal that the test holds the
// other side of: it is the run's controlling terminal and its console.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolbrix::test {

// How a run at a terminal is started.
enum class BreakKeyAtStart {
  DEFAULT,
  IGNORED,  // SIGINT ignored, as a shell starts a command that a script puts in the background
};

// The text as a terminal shows it: each line end a CR LF.
std::string onTerminal(std::string_view text);

class TerminalRun {
 public:
  TerminalRun(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
              BreakKeyAtStart breakKey = BreakKeyAtStart::DEFAULT);
  // Another of the built programs, such as a companion.
  TerminalRun(const std::filesystem::path& program, const std::filesystem::path& folder,
              const std::vector<std::string>& arguments,
              BreakKeyAtStart breakKey = BreakKeyAtStart::DEFAULT);
  // Kills a run that is still going, so that a failed test leaves no process behind.
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads the screen until it holds `text`; false when the run closed the terminal or the time
  // was up first.
  bool waitForScreen(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // What the run showed so far, with the terminal's CR LF for each line end.
  const std::string& screen() const { return screen_; }
  // Types keys at the terminal; "\x03" is Ctrl-C.
  void type(std::string_view keys) const;
  // Closes the terminal, as when its window is closed: the run gets a hangup.
  void closeTerminal();
  // True once the run has ended; it is not reaped.
  bool ended() const;
  // Reads the rest of the screen and waits for the run's end: its exit status, or 128 + the
  // signal that ended it. A run still going after a minute fails the test and is killed.
  int wait();

  pid_t pid() const { return child_; }

 private:
  // Reads what the run showed next; false once it has closed the terminal or the time is up.
  bool readScreen(std::chrono::steady_clock::time_point deadline);

  pid_t child_ = -1;
  int terminal_ = -1;
  std::string screen_;
};

}  // namespace tolbrix::test
