#include "support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace tolbrix::test {
namespace {

constexpr int CHILD_SETUP_FAILED = 125;

[[noreturn]] void startChild(const std::filesystem::path& program,
                             const std::filesystem::path& folder,
                             const std::vector<std::string>& arguments, const RunOptions& options,
                             int outputFd, int consoleFd) {
  setsid();  // no controlling terminal: the console falls back to standard error
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, 0) < 0 || dup2(outputFd, 1) < 0 || dup2(consoleFd, 2) < 0) {
    _exit(CHILD_SETUP_FAILED);
  }
  if (chdir(folder.c_str()) != 0) _exit(CHILD_SETUP_FAILED);
  if (options.fileSizeLimit) {
    const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(CHILD_SETUP_FAILED);
  }
  if (options.asUnprivilegedUser) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      _exit(CHILD_SETUP_FAILED);
    }
  }
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(CHILD_SETUP_FAILED);
}

// Reads both pipes to their end at once, so that neither can fill up and stall the child.
void drain(int outputFd, int consoleFd, ProgramResult& result) {
  std::array<pollfd, 2> fds = {{{outputFd, POLLIN, 0}, {consoleFd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks = {&result.output, &result.console};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProgramResult runProgramIn(const std::filesystem::path& program,
                           const std::filesystem::path& folder,
                           const std::vector<std::string>& arguments, const RunOptions& options) {
  int output[2];
  int console[2];
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(console, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) startChild(program, folder, arguments, options, output[1], console[1]);
  close(output[1]);
  close(console[1]);
  ProgramResult result;
  drain(output[0], console[0], result);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramResult runTolbrix(const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const RunOptions& options) {
  return runProgramIn(TOLBRIX_PROGRAM, folder, arguments, options);
}

bool runningAsRoot() {
  return geteuid() == 0;
}

}  // namespace tolbrix::test
