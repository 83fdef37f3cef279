#include "packet/waited_child.h"

#include <sys/wait.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/system_calls.h"

namespace tolbrix {
namespace {

// Enough for the write, its retries and the cut back, in a build with sanitizers too.
constexpr std::size_t STACK_BYTES = std::size_t{64} * 1024;

struct Job {
  int fd;
  const MessageBatch* batch;
};

// The child's exit status is the error number of a failed write, or 0. It returns rather than
// call _exit, so that nothing of the run's stack or of its sanitizers' state is left behind.
int writeInChild(void* argument) {
  const Job& job = *static_cast<const Job*>(argument);
  posix::leaveProcessGroup();
  const WriteOutcome outcome = writeWholeMessages(job.fd, *job.batch);
  return outcome.failure ? static_cast<int>(*outcome.failure) : 0;
}

}  // namespace

WaitedChild::WaitedChild() : stack_(new char[STACK_BYTES]) {}

WaitedChild::~WaitedChild() = default;

WriteOutcome WaitedChild::write(int fd, const MessageBatch& batch) {
  Job job{fd, &batch};
  posix::Result<int> status;
  {
    // Held back before the child starts, so that it starts with them held back and the run
    // holds them back until the batch is whole.
    const SignalsHeldBack heldBack;
    // Until the child is waited for: a run given its processors back as soon as the child has
    // exited may be moved away from the caches that hold its work while the child's exit is
    // still being finished there.
    const posix::ThisProcessorOnly pinned;
    const posix::Result<pid_t> child =
        posix::runWaitedChild(writeInChild, &job, stack_.get(), STACK_BYTES);
    // No process to spare (too many of them, or too little memory for one): the run cannot
    // write the batch safely, so it is not written.
    if (child.failed()) return {ErrorNumber::OUT_OF_MEMORY, 0};
    status = posix::waitForChild(child.value);
  }
  if (status.failed() || !WIFEXITED(status.value)) {
    // Stopped from outside: what it wrote of the batch is taken back.
    posix::truncate(fd, batch.offset);
    return {ErrorNumber::INTERNAL, 0};
  }
  const int number = WEXITSTATUS(status.value);
  if (number == 0) return {std::nullopt, batch.bytes.size()};
  // The child cut the file back to the end of the messages that landed whole.
  const posix::Result<struct stat> file = posix::statusOf(fd);
  const auto size =
      file.failed() ? std::uint64_t{0} : static_cast<std::uint64_t>(file.value.st_size);
  const std::uint64_t landed = size > batch.offset ? size - batch.offset : 0;
  return {static_cast<ErrorNumber>(number),
          wholeMessagesIn(batch, static_cast<std::size_t>(
                                     std::min<std::uint64_t>(landed, batch.bytes.size())))};
}

}  // namespace tolbrix
