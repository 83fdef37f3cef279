// The frame of a companion's run: the complaints on standard error, and the one place where a
// failure of the run is turned into text and an exit status.
#pragma once

#include <string_view>

namespace tolbrix::tool {

// The exit status of a tool that could not read or write a file or was called wrongly.
inline constexpr int EXIT_TROUBLE = 2;

// "PROGRAM: message" and a line end on standard error. Takes no memory, so that it can say that
// memory ran out.
void complain(std::string_view program, std::string_view message);

// The complaint and a hint to --help; gives EXIT_TROUBLE.
int usageError(std::string_view program, std::string_view message);

// Runs the tool's work with a little memory set aside for the end of a run that runs out of it,
// and SIGXFSZ and SIGPIPE ignored. Running out of memory, a write past a file-size limit or to a
// pipe that nobody reads, or any other failure that leaves the work, is a complaint and
// EXIT_TROUBLE, never an abort.
int runTool(std::string_view program, int argc, char** argv, int (*work)(int, char**));

}  // namespace tolbrix::tool
