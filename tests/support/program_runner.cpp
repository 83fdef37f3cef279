/*
 * Runs a program in a forked child and gives the test its exit status and what it wrote.
 * runProgramIn makes two pipes and forks; startChild arranges the standard files, folder, limits
 * and user in the child and then execs the words that commandWords puts together, while the parent
 * drains the pipes and only then waits. startProgramIn shares startChild but returns at once, so
 * its caller must hand the pid to waitForProgram. The strace helpers go through runProgramIn with
 * strace as the program, and programReachableBy tries out access rights in a child of its own.
 */
#include "support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace tolbrix::test {
namespace {

// A step that fails between fork and exec can only be told through the exit status, so a test sees
// 125 when the program did not start at all.
constexpr int CHILD_SETUP_FAILED = 125;

// The closing zero counts as a blank, so the last word is kept too. Runs of blanks make no empty
// words: "valgrind  -q" gives two words and "" gives none. Quotes and tabs are ordinary characters
// here.
std::vector<std::string> splitAtBlanks(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* at = text;; ++at) {
    if (*at == ' ' || *at == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*at == '\0') break;
    } else {
      word += *at;
    }
  }
  return words;
}

// A built program, or a copy of one that a test placed elsewhere (see programReachableBy).
bool isBuiltProgram(const std::filesystem::path& program) {
  const std::filesystem::path name = program.filename();
  for (const std::filesystem::path built :
       {TOLBRIX_PROGRAM, TOLBRIX_CHECK_PROGRAM, TOLBRIX_PACK_PROGRAM, TOLBRIX_SEND_PROGRAM}) {
    if (program == built || name == built.filename()) return true;
  }
  return false;
}

// Leaves by _exit, not exit, so that the child does not run the exit handlers or flush the
// buffered output it inherited from the test process.
[[noreturn]] void startChild(const std::filesystem::path& program,
                             const std::filesystem::path& folder,
                             const std::vector<std::string>& arguments, const RunOptions& options,
                             int outputFd, int consoleFd) {
  setsid();  // no controlling terminal: the console falls back to standard error
  const int input = ::open("/dev/null", O_RDONLY);
  // The copies at 0, 1 and 2 stay open across exec, unlike outputFd and consoleFd, which the
  // callers open with O_CLOEXEC.
  if (input < 0 || dup2(input, 0) < 0 || dup2(outputFd, 1) < 0 || dup2(consoleFd, 2) < 0) {
    _exit(CHILD_SETUP_FAILED);
  }
  if (options.closedStandardFiles) {
    close(1);
    close(2);
  }
  if (options.closedPipe != ClosedPipe::NONE) {
    int ends[2];
    const int fd = options.closedPipe == ClosedPipe::OUTPUT ? 1 : 2;
    // With the read end closed before the exec, the program's first write to this file meets a
    // broken pipe. The pipe replaces the one to the test, so that stream comes back empty in the
    // result.
    if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], fd) < 0) _exit(CHILD_SETUP_FAILED);
    close(ends[1]);
    // An ignored SIGPIPE would be inherited through exec, and the write would then fail with EPIPE
    // instead of ending the program.
    std::signal(SIGPIPE, SIG_DFL);
  }
  // The folder is entered before the user changes, so the caller's rights decide whether it can
  // be.
  if (chdir(folder.c_str()) != 0) _exit(CHILD_SETUP_FAILED);
  if (options.fileSizeLimit) {
    // Soft and hard limit are the same, so an unprivileged program cannot raise it again. Limits
    // outlive exec and hold for a launcher or wrapper too.
    const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(CHILD_SETUP_FAILED);
  }
  if (options.addressSpaceLimit) {
    const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(CHILD_SETUP_FAILED);
  }
  if (options.asUnprivilegedUser) {
    const passwd* nobody = getpwnam("nobody");
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      _exit(CHILD_SETUP_FAILED);
    }
  }
  // The launcher stands outermost: {"timeout", "10"} with the wrapper "valgrind -q" runs timeout
  // 10 valgrind -q, then the program.
  std::vector<std::string> words = options.launcher;
  const std::vector<std::string> command = commandWords(program, arguments, options.underWrapper);
  words.insert(words.end(), command.begin(), command.end());
  const std::vector<char*> argv = argvOf(words);
  execvp(argv[0], argv.data());
  _exit(CHILD_SETUP_FAILED);
}

// Reads both pipes to their end at once, so that neither can fill up and stall the child; gives
// false when the time is up first.
bool drain(int outputFd, int consoleFd, ProgramResult& result, int timeoutSeconds) {
  std::array<pollfd, 2> fds = {{{outputFd, POLLIN, 0}, {consoleFd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks = {&result.output, &result.console};
  int open = 2;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (open > 0) {
    // The time left is worked out anew in each round, so a program that keeps writing does not put
    // off the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A hang-up without data also gets here; read then gives 0, which closes this side below.
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll passes over negative descriptors, so the other pipe can be read on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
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
  // The parent must drop its own write ends, or the pipes would not come to their end when the
  // child exits.
  close(output[1]);
  close(console[1]);
  ProgramResult result;
  if (!drain(output[0], console[0], result, options.timeoutSeconds)) {
    kill(child, SIGKILL);
    ADD_FAILURE() << program << " still ran after " << options.timeoutSeconds << " s";
    for (const int fd : {output[0], console[0]})
      close(fd);
  }
  // Also reaps the child after a timeout; one ended by that SIGKILL gives 128 + 9 = 137.
  result.status = waitForProgram(child);
  return result;
}

// timeoutSeconds has no effect here, as nothing watches the child.
pid_t startProgramIn(const std::filesystem::path& program, const std::filesystem::path& folder,
                     const std::vector<std::string>& arguments, const RunOptions& options) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) startChild(program, folder, arguments, options, null, null);
  close(null);
  return child;
}

pid_t startTolbrix(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                   const RunOptions& options) {
  return startProgramIn(TOLBRIX_PROGRAM, folder, arguments, options);
}

int waitForProgram(pid_t program) {
  int status = 0;
  while (waitpid(program, &status, 0) < 0) {
    // waitpid fails for a pid that was already waited for, for instance, and the answer is then
    // -1.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> testWrapper() {
  const char* wrapper = std::getenv("TOLBRIX_TEST_WRAPPER");
  return splitAtBlanks(wrapper == nullptr ? "" : wrapper);
}

std::vector<std::string> emulator() {
#if defined(TOLBRIX_EMULATOR)
  return splitAtBlanks(TOLBRIX_EMULATOR);
#else
  return {};
#endif
}

bool underEmulator() {
  return !emulator().empty();
}

ProgramResult runTolbrix(const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const RunOptions& options) {
  return runProgramIn(TOLBRIX_PROGRAM, folder, arguments, options);
}

std::vector<std::string> commandWords(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments,
                                      bool underWrapper) {
  std::vector<std::string> words = underWrapper ? testWrapper() : std::vector<std::string>();
  // Tools such as python3 or strace belong to the machine the tests run on and need no emulator.
  if (isBuiltProgram(program)) {
    const std::vector<std::string> emulating = emulator();
    words.insert(words.end(), emulating.begin(), emulating.end());
  }
  words.push_back(program.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// The pointers lead into `words`, which must outlive the argv and stay unchanged until exec. The
// null at the end is what execvp stops at.
std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

RunOptions asTool() {
  RunOptions options;
  options.underWrapper = false;
  options.timeoutSeconds = 60;
  return options;
}

std::string straceMissing() {
  if (!testWrapper().empty()) return "the program would run under the wrapper inside strace";
  // A missing strace gives 125 from startChild and a refused trace gives strace's own failure, so
  // one trial run covers both.
  if (runProgramIn("strace", std::filesystem::temp_directory_path(), {"-o", "/dev/null", "true"},
                   asTool())
          .status != 0) {
    return "strace is missing or cannot trace here";
  }
  return "";
}

ProgramResult runUnderStrace(const std::filesystem::path& folder,
                             const std::vector<std::string>& straceOptions,
                             const std::filesystem::path& program,
                             const std::vector<std::string>& arguments) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Of two settings of the same option the later one holds, so detect_leaks=0 goes behind whatever
  // the environment gives: "a=1" becomes "a=1:detect_leaks=0".
  std::vector<std::string> words{"-E", std::string("ASAN_OPTIONS=") +
                                           (asan == nullptr ? "" : std::string(asan) + ":") +
                                           "detect_leaks=0"};
  words.insert(words.end(), straceOptions.begin(), straceOptions.end());
  // runProgramIn sees only strace as its program and adds no emulator, so it is put in here, in
  // front of the traced program.
  if (isBuiltProgram(program)) {
    const std::vector<std::string> emulating = emulator();
    words.insert(words.end(), emulating.begin(), emulating.end());
  }
  words.push_back(program.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  return runProgramIn("strace", folder, words, asTool());
}

bool runningAsRoot() {
  return geteuid() == 0;
}

namespace {

// Changing user cannot be undone, so a child does it and answers by its exit status. Where the
// tests may not change groups or user, the child gives 2, which counts as no.
bool mayRun(uid_t user, gid_t group, const std::filesystem::path& program) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(2);
    // An emulator reads the program it runs.
    _exit(access(program.c_str(), underEmulator() ? X_OK | R_OK : X_OK) == 0 ? 0 : 1);
  }
  return waitForProgram(child) == 0;
}

}  // namespace

std::optional<std::filesystem::path> programReachableBy(uid_t user, gid_t group,
                                                        const std::filesystem::path& program,
                                                        const std::filesystem::path& folder) {
  if (mayRun(user, group, program)) return program;
  // The copy keeps the file name, by which isBuiltProgram still knows it and commandWords still
  // puts the emulator in front.
  const std::filesystem::path copy = folder / program.filename();
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  // Readable too: an emulator that runs a program built for another machine reads it.
  std::filesystem::permissions(
      copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  // Asked again because `folder` itself may be closed to that user.
  if (mayRun(user, group, copy)) return copy;
  return std::nullopt;
}

}  // namespace tolbrix::test
