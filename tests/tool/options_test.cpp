/*
 * Runs readCommandLine on whole command lines against a small option table and compares what was
 * asked, the file or complaint, and the options applied on the way. A last test ties the version
 * of the tools to the banner's title.
 */
#include "tool/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/screens.h"

namespace tolbrix::tool {
namespace {

struct Read {
  CommandLine line;
  std::vector<std::string> applied;  // each option with its value
};

// The program's name goes in before the pointers are taken, as a later insert could move the
// strings. The callbacks write into the local `read` by reference, so they may run only during
// this call.
Read readOf(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  Read read;
  // `--flag` has no complaint text and `--take` has one. The flag's value is recorded too, so
  // anything but an empty one would show up in `applied`.
  const Option options[] = {
      {"--flag",
       [&](std::string_view value) { read.applied.push_back("flag" + std::string(value)); }},
      {"--take",
       [&](std::string_view value) { read.applied.push_back("take " + std::string(value)); },
       "--take needs a value"},
  };
  read.line = readCommandLine(static_cast<int>(argv.size()), argv.data(), options, "give a file");
  return read;
}

TEST(ReadCommandLine, OptionsFromTheTableOneFileAndTheFirstFaultOrHelp) {
  using Asked = CommandLine::Asked;
  struct Row {
    std::vector<std::string> arguments;
    Asked asked;
    std::string fileOrComplaint;
    std::vector<std::string> applied;
  };
  // The first request or fault ends the reading: "--help --bogus" is help, "--bogus --help" is a
  // fault. Options before it have been applied by then, as "--flag --version" shows. `--take` uses
  // the next word even when that looks like an option.
  const Row rows[] = {
      {{"A.MSG"}, Asked::WORK, "A.MSG", {}},
      {{"--flag", "A.MSG", "--take", "2"}, Asked::WORK, "A.MSG", {"flag", "take 2"}},
      {{"--take", "--flag", "A.MSG"}, Asked::WORK, "A.MSG", {"take --flag"}},
      {{"--", "-ODD.MSG"}, Asked::WORK, "-ODD.MSG", {}},
      {{"-"}, Asked::WORK, "-", {}},
      {{"--help", "--bogus"}, Asked::HELP, "", {}},
      {{"-h"}, Asked::HELP, "", {}},
      {{"--version", "--bogus"}, Asked::VERSION, "", {}},
      {{"--flag", "--version", "A.MSG"}, Asked::VERSION, "", {"flag"}},
      {{"--", "--version"}, Asked::WORK, "--version", {}},
      {{"--", "--help"}, Asked::WORK, "--help", {}},
      {{"--bogus", "--help"}, Asked::WRONG, "unknown option --bogus", {}},
      {{"A.MSG", "--take"}, Asked::WRONG, "--take needs a value", {}},
      {{"A.MSG", "B.MSG"}, Asked::WRONG, "give one file", {}},
      {{"--flag"}, Asked::WRONG, "give a file", {"flag"}},
      {{}, Asked::WRONG, "give a file", {}},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& argument : row.arguments)
      trace += argument + " ";
    SCOPED_TRACE(trace);
    const Read read = readOf(row.arguments);
    EXPECT_EQ(read.line.asked, row.asked);
    // Only a wrong line is judged by its complaint; for help and version the file must be empty.
    EXPECT_EQ(row.asked == Asked::WRONG ? read.line.complaint : read.line.file,
              row.fileOrComplaint);
    EXPECT_EQ(read.applied, row.applied);
  }
}

// The companions belong to the tolbrix whose banner they stand beside.
TEST(ProjectVersion, IsTheVersionOfTolbrixBanner) {
  EXPECT_EQ(BANNER_TITLE, "Tolbrix V" + std::string(projectVersion()));
}

}  // namespace
}  // namespace tolbrix::tool
