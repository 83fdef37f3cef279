/*
 * Starts a program as the child of a forkpty and gathers all it shows in one growing screen text.
 * Both waiting for a text and waiting for the end pull output through readScreen, under a
 * deadline. A child id or terminal of -1 marks that side as finished, which the destructor relies
 * on to kill, reap and close only what is left.
 */
#include "support/terminal_run.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "support/program_runner.h"

namespace tolbrix::test {

std::string onTerminal(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

TerminalRun::TerminalRun(const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, BreakKeyAtStart breakKey)
    : TerminalRun(TOLBRIX_PROGRAM, folder, arguments, breakKey) {}

TerminalRun::TerminalRun(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, BreakKeyAtStart breakKey) {
  std::vector<std::string> words = commandWords(program, arguments);
  const std::vector<char*> argv = argvOf(words);
  child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
  if (child_ < 0) throw std::runtime_error("forkpty failed");
  if (child_ == 0) {
    // An ignored signal stays ignored across exec, so the program starts with it.
    if (breakKey == BreakKeyAtStart::IGNORED) signal(SIGINT, SIG_IGN);
    if (chdir(folder.c_str()) == 0) execvp(argv[0], argv.data());
    // Reached only when chdir or execvp failed; _exit leaves the buffers and destructors copied
    // from the test alone.
    _exit(125);
  }
}

TerminalRun::~TerminalRun() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    wait();
  }
  if (terminal_ >= 0) close(terminal_);
}

// Searches the whole screen so far before reading, so a text shown earlier is found at once.
bool TerminalRun::waitForScreen(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (screen_.find(text) == std::string::npos) {
    if (!readScreen(deadline)) return false;
  }
  return true;
}

bool TerminalRun::readScreen(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (terminal_ < 0 || left.count() <= 0) return false;
  pollfd ready{terminal_, POLLIN, 0};
  // Nothing to read yet, or a signal: true lets the caller try again, and a passed deadline ends
  // it there.
  if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return true;
  char buffer[4096];
  const ssize_t got = read(terminal_, buffer, sizeof buffer);
  if (got > 0) {
    screen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  return got < 0 && errno == EINTR;  // EIO: the run has closed its side
}

void TerminalRun::type(std::string_view keys) const {
  if (write(terminal_, keys.data(), keys.size()) < 0) throw std::runtime_error("typing failed");
}

void TerminalRun::closeTerminal() {
  close(terminal_);
  terminal_ = -1;
}

bool TerminalRun::ended() const {
  siginfo_t info{};
  // WNOWAIT leaves the child for wait() to reap. While it still runs, waitid also returns 0, but
  // si_pid stays 0.
  return waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child_;
}

int TerminalRun::wait() {
  // What the run showed before it closed the terminal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (readScreen(deadline)) {
  }
  // readScreen gives false for a closed terminal and for a passed deadline alike; the clock tells
  // them apart.
  if (terminal_ >= 0 && std::chrono::steady_clock::now() >= deadline) {
    kill(child_, SIGKILL);
    ADD_FAILURE() << "the run still went on after 60 s";
  }
  const int status = waitForProgram(child_);
  // A reaped id may be given to another process, so the destructor must not signal it.
  child_ = -1;
  return status;
}

}  // namespace tolbrix::test
