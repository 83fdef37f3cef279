#include "platform/console.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/system_calls.h"

namespace tolbrix {
namespace {

constexpr int STANDARD_ERROR = 2;
constexpr std::string_view CLEAR_SEQUENCE = "\x1b[H\x1b[2J";

constexpr int STANDARD_FILES = 3;

// A terminal that says it is dumb, or says nothing of itself, may show the clear sequence as
// garbage: it is left out there, as on standard error.
bool understandsClearSequence() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

}  // namespace

void keepStandardFilesOpen() {
  for (int fd = 0; fd < STANDARD_FILES; ++fd) {
    if (posix::statusOf(fd).error != EBADF) continue;
    // open gives the lowest free descriptor, which is this one.
    const posix::Result<int> null = posix::open("/dev/null", O_RDWR);
    if (!null.failed() && null.value != fd) posix::close(null.value);
  }
}

TerminalConsole::TerminalConsole()
    : fd_(posix::open("/dev/tty", O_WRONLY | O_NOCTTY).value),
      ownsFd_(fd_ >= 0),
      clears_(ownsFd_ && understandsClearSequence()) {
  if (!ownsFd_) fd_ = STANDARD_ERROR;
}

TerminalConsole::~TerminalConsole() {
  if (ownsFd_) posix::close(fd_);
}

ConsoleReader TerminalConsole::reader() const {
  return ownsFd_ ? ConsoleReader::PERSON : ConsoleReader::LOG;
}

void TerminalConsole::write(std::string_view cp437) {
  // ASCII is the same in both; writing it as it is needs no memory, which a report of error 7
  // may not have.
  if (std::all_of(cp437.begin(), cp437.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x7F; })) {
    writeBytes(cp437);
  } else {
    writeBytes(cp437ToUtf8(cp437));
  }
}

void TerminalConsole::newLine() {
  writeBytes("\n");
}

void TerminalConsole::clear() {
  if (clears_) writeBytes(CLEAR_SEQUENCE);
}

void TerminalConsole::writeBytes(std::string_view bytes) const {
  // A console that takes nothing is passed over.
  posix::writeAll(fd_, bytes);
}

}  // namespace tolbrix
