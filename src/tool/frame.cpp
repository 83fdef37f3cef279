#include "tool/frame.h"

#include <cstdio>
#include <exception>
#include <new>

#include "platform/memory_reserve.h"
#include "platform/signals.h"

namespace tolbrix::tool {

void complain(std::string_view program, std::string_view message) {
  std::fwrite(program.data(), 1, program.size(), stderr);
  std::fputs(": ", stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
}

int usageError(std::string_view program, std::string_view message) {
  complain(program, message);
  std::fwrite(program.data(), 1, program.size(), stderr);
  std::fputs(": try '", stderr);
  std::fwrite(program.data(), 1, program.size(), stderr);
  std::fputs(" --help'\n", stderr);
  return EXIT_TROUBLE;
}

int runTool(std::string_view program, int argc, char** argv, int (*work)(int, char**)) {
  // A file-size limit fails the write that passes it, and so does a pipe whose reader has gone:
  // a complaint like any other.
  ignoreFileSizeLimitSignal();
  ignoreBrokenPipeSignal();
  if (!reserveMemory()) {
    complain(program, "out of memory");
    return EXIT_TROUBLE;
  }
  try {
    return work(argc, argv);
  } catch (const std::bad_alloc&) {
    complain(program, "out of memory");
  } catch (const std::exception& failure) {
    complain(program, failure.what());
  } catch (...) {
    // Nothing of the program throws anything else, but a library might.
    complain(program, "failed for a reason that it cannot tell");
  }
  return EXIT_TROUBLE;
}

}  // namespace tolbrix::tool
