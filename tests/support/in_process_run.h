// Runs the whole program in the test's own process, with a recording console and a fixed clock,
// so that a test can put fakes behind the file system's seam.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run.h"
#include "support/recording_console.h"

namespace tolbrix::test {

struct RunOutcome {
  int status;
  std::string screen;  // the console's transcript
};

inline RunOutcome runInProcess(
    std::vector<std::string> arguments, BreakCheck takeBreak = [] { return false; },
    ConsoleReader reader = ConsoleReader::PERSON) {
  RecordingConsole console;
  console.readBy = reader;
  const int status = runProgram({std::move(arguments), console, std::move(takeBreak),
                                 [] {
                                   return ClockInstant{1'700'000'000, 0};
                                 },
                                 [](BreakKey) {}});
  return {status, console.transcript};
}

// A name with its folders, as a sysop writes it: a "/" would begin a new switch.
inline std::string dosName(const std::filesystem::path& path) {
  std::string name = path.string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

}  // namespace tolbrix::test
