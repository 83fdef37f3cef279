#include "packet/writer_process.h"

#include <unistd.h>

#include "platform/signals.h"
#include "platform/system_calls.h"

namespace tolbrix {
namespace {

void closeIfOpen(int& fd) {
  if (fd >= 0) posix::close(fd);
  fd = -1;
}

// What the writer does from its start to its end: it writes each batch that the run hands over,
// in turn, and tells the run of it.
[[noreturn]] void runWriter(int fd, const SharedSlots& slots, int batches, int written) {
  // Out of the run's process group: a signal to the group, or the hangup of a closed terminal,
  // never reaches the writer. Only a SIGKILL aimed at it can stop it.
  posix::leaveProcessGroup();
  // It holds nothing of the run's open but the packet file and its own pipes, so that no pipe
  // of the run's stays open for as long as the writer writes.
  posix::keepOnly({fd, batches, written});
  std::optional<ErrorNumber> failure;
  for (;;) {
    unsigned char slot = 0;
    const posix::Result<std::size_t> got = posix::read(batches, reinterpret_cast<char*>(&slot), 1);
    if (got.value != 1 || slot >= slots.count) _exit(0);
    SlotState& state = slots.states[slot];
    if (!failure) {
      const WriteOutcome outcome = writeWholeMessages(fd, slots.batchIn(slot));
      failure = outcome.failure;
      state.kept = outcome.kept;
    }
    state.failure = failure ? static_cast<int>(*failure) : 0;
    posix::writeAll(written, {reinterpret_cast<const char*>(&slot), 1});
  }
}

}  // namespace

WriterProcess::~WriterProcess() {
  end();
}

bool WriterProcess::start(int fd, const SharedSlots& slots) {
  int batches[2];
  int written[2];
  if (posix::makePipes(batches, written) != 0) return false;
  pid_t writer = -1;
  {
    // Held back before the writer starts, so that it starts with them held back and keeps them
    // so: a signal aimed at the run by name reaches the writer as well.
    const SignalsHeldBack heldBack;
    writer = systemCalls().fork();
    if (writer == 0) {
      posix::close(batches[1]);
      posix::close(written[0]);
      runWriter(fd, slots, batches[0], written[1]);
    }
  }
  posix::close(batches[0]);
  posix::close(written[1]);
  toWriter_ = batches[1];
  fromWriter_ = written[0];
  if (writer < 0) {
    end();
    return false;
  }
  pid_ = writer;
  return true;
}

bool WriterProcess::hand(std::size_t slot) {
  const auto token = static_cast<char>(slot);
  // A writer that is gone has closed its end: the write fails with EPIPE, as SIGPIPE is ignored.
  return !posix::writeAll(toWriter_, {&token, 1}).failed();
}

bool WriterProcess::awaitNext() {
  char slot = 0;
  return posix::read(fromWriter_, &slot, 1).value == 1;
}

void WriterProcess::end() {
  // The writer writes what it was given, then finds its pipe closed and ends.
  closeIfOpen(toWriter_);
  closeIfOpen(fromWriter_);
  if (pid_ < 0) return;
  posix::waitForChild(pid_);
  pid_ = -1;
}

}  // namespace tolbrix
