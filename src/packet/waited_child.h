// Writes a batch from a short-lived child that shares the run's memory, while the run waits.
#pragma once

#include <cstddef>
#include <memory>

#include "packet/whole_messages.h"

namespace tolbrix {

// The child is started as posix_spawn starts its own (clone with CLONE_VM and CLONE_VFORK, on a
// stack of its own): no page of the run is copied, it finds the batch in the caches of the
// processor that gathered it, and neither it nor the run needs another processor woken. It starts
// with every signal that can be held back held back and leaves the run's process group before it
// writes, so that only a SIGKILL aimed at it can stop it; it shares the run's open file, and so
// its lock. A run killed while it waits leaves the child to finish the batch.
class WaitedChild {
 public:
  WaitedChild();
  ~WaitedChild();
  WaitedChild(const WaitedChild&) = delete;
  WaitedChild& operator=(const WaitedChild&) = delete;

  // Writes the batch into `fd` whole, or cut back to its last whole message. A child stopped
  // from outside leaves the file as it was before the batch, and the batch fails with error 51;
  // when no child can be started, nothing is written and the batch fails with error 7.
  WriteOutcome write(int fd, const MessageBatch& batch);

 private:
  std::unique_ptr<char[]> stack_;
};

}  // namespace tolbrix
