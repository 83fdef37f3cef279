// Runs a built program as a sysop's script would: in a folder of its own, in a new session
// without a terminal, standard input from /dev/null.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolbrix::test {

struct RunOptions {
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE in the child, in bytes
  bool asUnprivilegedUser = false;      // drop root to the user "nobody" first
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

// True when the tests run as root, where access rights cannot be shown without changing user.
bool runningAsRoot();

}  // namespace tolbrix::test
