// Runs a built program as a sysop's script would: in a folder of its own, in a new session
// without a terminal, standard input from /dev/null.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolbrix::test {

// A standard file given as a pipe whose reader has gone, as under `| head` once head is done.
enum class ClosedPipe { NONE, OUTPUT, CONSOLE };

struct RunOptions {
  std::optional<rlim_t> fileSizeLimit;      // RLIMIT_FSIZE in the child, in bytes
  std::optional<rlim_t> addressSpaceLimit;  // RLIMIT_AS in the child, in bytes
  bool asUnprivilegedUser = false;          // drop root to the user "nobody" first
  int timeoutSeconds = 300;                 // a program still running then is killed: a hang
  bool closedStandardFiles = false;  // start the program with standard output and error closed
  ClosedPipe closedPipe = ClosedPipe::NONE;  // with SIGPIPE as a shell leaves it, at its default
  std::vector<std::string> launcher;         // a program that starts this one: {"timeout", "10"}
  bool underWrapper = true;  // false for a tool that reads results back, such as unzip
};

struct ProgramResult {
  int status = -1;      // the exit status, or 128 + the signal that ended the program
  std::string console;  // standard error, where the console goes without a terminal
  std::string output;   // standard output, which the program never writes
};

ProgramResult runProgramIn(const std::filesystem::path& program,
                           const std::filesystem::path& folder,
                           const std::vector<std::string>& arguments,
                           const RunOptions& options = {});

// The built tolbrix.
ProgramResult runTolbrix(const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments, const RunOptions& options = {});

// Starts the built tolbrix without waiting for it; its output goes to /dev/null.
pid_t startTolbrix(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                   const RunOptions& options = {});
// The same for any program.
pid_t startProgramIn(const std::filesystem::path& program, const std::filesystem::path& folder,
                     const std::vector<std::string>& arguments, const RunOptions& options = {});
// Waits for a started program; gives its exit status, or 128 + the signal that ended it.
int waitForProgram(pid_t program);

// TOLBRIX_TEST_WRAPPER, split at blanks, goes in front of every program the tests run, so that
// the whole suite can run under a tool: TOLBRIX_TEST_WRAPPER="valgrind --error-exitcode=99".
std::vector<std::string> testWrapper();

// The emulator that runs the built programs where the tests run on a machine of another kind
// (qemu-user for an ARM build on x86-64), split at blanks, or nothing: it goes in front of the
// three built programs wherever the tests start them, inside the wrapper and inside strace.
std::vector<std::string> emulator();
// True where the built programs run under that emulator: a test that needs what qemu-user does
// not give (clone's CLONE_VM with CLONE_VFORK, or RLIMIT_AS, which falls on qemu itself) skips
// there and says so.
bool underEmulator();

// The options for a tool that the tests run to read results back or to trace a program, such as
// unzip or strace: outside the test wrapper, for at most a minute.
RunOptions asTool();

// Why programs cannot be run under strace here (a test wrapper would go inside it, or strace is
// missing or may not trace), or "" when they can.
std::string straceMissing();
// Runs `program` with the arguments under strace with `straceOptions`, in the folder, outside
// the test wrapper, for at most a minute. LeakSanitizer is turned off in it: it cannot work
// under a tracer and fails the program at its end.
ProgramResult runUnderStrace(const std::filesystem::path& folder,
                             const std::vector<std::string>& straceOptions,
                             const std::filesystem::path& program,
                             const std::vector<std::string>& arguments);

// True when the tests run as root, where access rights cannot be shown without changing user.
bool runningAsRoot();

// A path by which the user and group given may run `program`: the program itself where every
// folder on its way lets them through, else a copy of it in `folder` (a build in a private
// folder, such as a checkout under /root), or nothing when they can reach neither.
std::optional<std::filesystem::path> programReachableBy(uid_t user, gid_t group,
                                                        const std::filesystem::path& program,
                                                        const std::filesystem::path& folder);

// The words that start `program` with the arguments, behind the test wrapper unless
// `underWrapper` is false, and an argv that points into them for execvp.
std::vector<std::string> commandWords(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments,
                                      bool underWrapper = true);
std::vector<char*> argvOf(std::vector<std::string>& words);

// True in a build with AddressSanitizer, which reserves more address space than any limit on it
// leaves; the programs under test are built the same way as the tests.
constexpr bool builtWithAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace tolbrix::test
