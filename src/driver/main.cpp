// tolbrix: turns a text file into messages of a QWK reply packet.
#include <new>
#include <string>
#include <vector>

#include "driver/error_report.h"
#include "driver/run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory_reserve.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  tolbrix::keepStandardFilesOpen();
  tolbrix::installSignalHandlers();
  tolbrix::TerminalConsole console;
  if (!tolbrix::reserveMemory()) return tolbrix::failRun(console, tolbrix::RUN_OUT_OF_MEMORY);
  try {
    const tolbrix::RunEnvironment environment{
        std::vector<std::string>(argv + 1, argv + argc),
        console,
        tolbrix::takeBreakPending,
        tolbrix::readClock,
        tolbrix::setBreakKey,
    };
    return tolbrix::runProgram(environment);
  } catch (const std::bad_alloc&) {
    // Out of memory before the run began: while the arguments were copied.
    return tolbrix::failRun(console, tolbrix::RUN_OUT_OF_MEMORY);
  }
}
