/*
 * Reads a companion's arguments from left to right and turns them into one file to work on or a
 * reason not to start. Options act through their callbacks during the reading, so those before a
 * fault have already taken effect when it is found. The work itself begins only after the whole
 * line was accepted.
 */
#include "tool/options.h"

#include "tool/frame.h"
#include "tool/output.h"

namespace tolbrix::tool {
namespace {

CommandLine wrong(std::string complaint) {
  return {CommandLine::Asked::WRONG, "", std::move(complaint)};
}

}  // namespace

std::string_view projectVersion() {
  // The build gives the project's version, so that it is set in one place.
  return TOLBRIX_VERSION;
}

CommandLine readCommandLine(int argc, char** argv, std::span<const Option> options,
                            std::string_view fileMissing) {
  CommandLine line;
  bool optionsEnded = false;
  bool fileNamed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" counts as a file name, and behind "--" so does "-x".
    const bool option = !optionsEnded && argument.starts_with("-") && argument != "-";
    if (!option) {
      if (fileNamed) return wrong("give one file");
      line.file = argument;
      fileNamed = true;
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") return {CommandLine::Asked::HELP, "", ""};
    if (argument == "--version") return {CommandLine::Asked::VERSION, "", ""};
    const Option* known = nullptr;
    for (const Option& candidate : options) {
      if (candidate.name == argument) known = &candidate;
    }
    if (known == nullptr) return wrong("unknown option " + std::string(argument));
    // An empty valueMissing is what marks an option as taking no value, so one that needs a value
    // must bring a complaint.
    if (known->valueMissing.empty()) {
      known->apply("");
    } else if (i + 1 == argc) {
      return wrong(std::string(known->valueMissing));
    } else {
      // The next argument is taken whatever it looks like, even "--help", and stepping past it
      // keeps it from being read as the file.
      known->apply(argv[++i]);
    }
  }
  // Checked last, so that --help and --version work without a file.
  if (!fileNamed) return wrong(std::string(fileMissing));
  return line;
}

int runCommandLine(const Program& program, int argc, char** argv, std::span<const Option> options,
                   const std::function<int(const std::string& file)>& work) {
  const CommandLine line = readCommandLine(argc, argv, options, program.fileMissing);
  switch (line.asked) {
    case CommandLine::Asked::WRONG:
      return usageError(program.name, line.complaint);
    case CommandLine::Asked::HELP:
      writeOut(program.usage);
      return 0;
    case CommandLine::Asked::VERSION:
      writeOut(std::string(program.name) + " (tolbrix) " + std::string(projectVersion()) + "\n");
      return 0;
    case CommandLine::Asked::WORK:
      break;
  }
  return work(line.file);
}

}  // namespace tolbrix::tool
