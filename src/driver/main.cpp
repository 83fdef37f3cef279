// tolbrix: turns a text file into messages of a QWK reply packet.
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  tolbrix::keepStandardFilesOpen();
  tolbrix::installSignalHandlers();
  tolbrix::TerminalConsole console;
  const tolbrix::RunEnvironment environment{
      std::vector<std::string>(argv + 1, argv + argc),
      console,
      tolbrix::takeBreakPending,
      tolbrix::readClock,
  };
  return tolbrix::runProgram(environment);
}
