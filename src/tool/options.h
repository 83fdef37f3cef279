// The command line of a companion: its options from a table, --help, "--" to end the options,
// and one file.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tolbrix::tool {

struct Option {
  std::string_view name;  // "--strict"
  // Takes the option's value: the next argument for an option that has one, "" otherwise.
  std::function<void(std::string_view value)> apply;
  // For an option that takes the next argument: the complaint when there is none.
  std::string_view valueMissing = {};
};

struct CommandLine {
  enum class Asked { WORK, HELP, VERSION, WRONG };
  Asked asked = Asked::WORK;
  std::string file;       // what to work on
  std::string complaint;  // why the command line is wrong
};

// Reads the arguments after the program's name in order, applying the options as they come; the
// first --help (or -h), the first --version or the first fault ends the reading. `fileMissing` is
// the complaint when no file is named.
CommandLine readCommandLine(int argc, char** argv, std::span<const Option> options,
                            std::string_view fileMissing);

// The version of tolbrix that the companions belong to, as tolbrix's banner shows it: "1.1".
std::string_view projectVersion();

// What a companion's main does with its command line: the usage error of a wrong one, the
// usage text on standard output for --help, "tolbrix-check (tolbrix) 1.1" for --version, or
// else its work on the file; gives the exit status.
struct Program {
  std::string_view name;         // "tolbrix-check", which begins every complaint
  std::string_view usage;        // the --help text
  std::string_view fileMissing;  // the complaint when no file is named
};
int runCommandLine(const Program& program, int argc, char** argv, std::span<const Option> options,
                   const std::function<int(const std::string& file)>& work);

}  // namespace tolbrix::tool
