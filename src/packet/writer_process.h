// The writer beside the run: a process of its own that writes each batch the run hands over,
// from memory that both share, while the run gathers the next.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "packet/whole_messages.h"

namespace tolbrix {

inline constexpr int NOT_REPORTED = -1;

// What the run tells the writer of the batch in a slot, and what the writer tells back.
struct SlotState {
  std::uint64_t offset;
  std::size_t size;
  std::size_t messageCount;
  std::size_t kept;  // of the bytes, those that stay in the file once it is written
  // An error number, 0, or NOT_REPORTED until the batch is written or cut back: stored last, so
  // that the run can trust it, and what comes before it, even when the writer was killed right
  // after.
  std::atomic<int> failure;
};

// The slots of the batches, in memory that a fork child shares with the run.
struct SharedSlots {
  SlotState* states;
  std::size_t* ends;  // maxMessages for each slot
  char* bytes;        // slotBytes for each slot
  std::size_t count;
  std::size_t slotBytes;
  std::size_t maxMessages;

  std::size_t* endsOf(std::size_t slot) const { return ends + slot * maxMessages; }
  char* bytesOf(std::size_t slot) const { return bytes + slot * slotBytes; }
  // The batch that the slot's state describes.
  MessageBatch batchIn(std::size_t slot) const {
    const SlotState& state = states[slot];
    return {state.offset, {bytesOf(slot), state.size}, endsOf(slot), state.messageCount};
  }
};

// The writer is forked at the run's first hand-over. It starts with every signal that can be held
// back held back and leaves the run's process group, so that only a SIGKILL aimed at it can stop
// it; it shares the run's open file, and so its lock. It writes each batch in the order handed
// over, whole or cut back, and after a failure writes none, since the file would have a gap. It
// ends when the run closes its end of the pipe, whether the run finished or was killed, so it
// keeps the lock until it has written all it was given.
class WriterProcess {
 public:
  WriterProcess() = default;
  // Lets a writer that still runs end, and waits for it.
  ~WriterProcess();
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // Starts the writer on the slots; false when no process or pipe can be had.
  bool start(int fd, const SharedSlots& slots);
  bool running() const { return pid_ >= 0; }
  // Hands over the batch in the slot, which its state describes; false when the writer is gone.
  bool hand(std::size_t slot);
  // Waits until the writer tells of the next batch it finished, in the order they were handed
  // over; false when the writer is gone. Its state then tells what became of it.
  bool awaitNext();
  // Lets the writer end once it has written what it was given, and waits for it.
  void end();

 private:
  pid_t pid_ = -1;
  int toWriter_ = -1;    // the slot of each batch handed over, a byte each
  int fromWriter_ = -1;  // the slot of each batch written, a byte each
};

}  // namespace tolbrix
