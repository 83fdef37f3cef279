// The run: one command line from start to end.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"

namespace tolbrix {

// What a run takes from the world around it; main wires in the real ones, tests fakes.
struct RunEnvironment {
  std::vector<std::string> arguments;  // the command line without the program name
  Console& console;
  BreakCheck takeBreak;
  ClockReader readClock;
  BreakKeySetting setBreakKey;
};

// Does the whole run and returns its exit status: 0 after the help screen asked for, the break
// key or a conversion, EXIT_STATUS_NO_SWITCH after a command line without a switch, the error
// number after a failure.
int runProgram(const RunEnvironment& environment);

}  // namespace tolbrix
