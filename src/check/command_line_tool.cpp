/*
 * Wraps a tool's work so that a failed allocation, a failed write or another standard exception
 * ends as one line on standard error and the trouble status. A failed write or flush throws, and
 * the exception climbs through the work function to runTool, which reports it.
 */
#include "check/command_line_tool.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

#include "platform/memory_reserve.h"

namespace tolbrix::check {
namespace {

[[noreturn]] void failToWrite() {
  throw std::system_error(errno, std::generic_category(), "cannot write the standard output");
}

}  // namespace

void StandardOutput::write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failToWrite();
}

void StandardOutput::finish() {
  // fwrite may only have filled the stdio buffer, so a full disk can first show here; a caller
  // that skips this call would miss it.
  if (std::fflush(stdout) != 0) failToWrite();
}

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
  if (!reserveMemory()) {
    complain(program, "out of memory");
    return EXIT_TROUBLE;
  }
  try {
    return work(argc, argv);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it and print the
    // library's own wording.
    complain(program, "out of memory");
  } catch (const std::exception& failure) {
    complain(program, failure.what());
  }
  return EXIT_TROUBLE;
}

}  // namespace tolbrix::check
