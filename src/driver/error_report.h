// The one-line report of a failed run, and the exit status that goes with it.
#pragma once

#include <string>

#include "platform/console.h"
#include "run_error.h"

namespace tolbrix {

inline constexpr int EXIT_STATUS_OK = 0;

// "Error 53  at pgm-ctr: 4 ": each number stands between two blanks, as the board software
// writes numbers, and no line end follows.
std::string errorReport(const RunError& failure);

// Writes the report on a line of its own and gives the exit status of the failed run: the error
// number, so that a script sees what the sysop sees.
int failRun(Console& console, const RunError& failure);

}  // namespace tolbrix
