// Writes batches of whole messages from a process of its own, the writer, which outlives a kill
// of the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/file_handle.h"
#include "run_error.h"

namespace tolbrix {

// The batches are gathered in this many slots, taken in turn: while the writer writes one, the
// run fills the next.
inline constexpr std::size_t BATCH_SLOTS = 3;

struct SharedBatches;

// The batch being gathered, the offset where it lands, the message ends in it and what became
// of every batch handed over all live here. The slots live in memory that the writer shares.
// The first batch handed over starts the writer, which then runs beside the run and writes each
// batch as it comes, whole or cut back to the end of its last message that landed whole. A run
// whose messages all fit in one batch starts no writer: its one batch is written at the end by
// a vfork child, on the run's own processor, while the run waits. The writer in both forms
// starts with every signal that can be held back held back, and leaves the run's process group
// and session, so that only a SIGKILL aimed at it can stop it; it shares the run's open file,
// and so its lock. A writer that cannot be started (no process to spare) leaves the writing to
// the run itself, signals held back while it writes. After a failure nothing more is written:
// the file would have a gap.
class BatchWriter {
 public:
  // Maps BATCH_SLOTS slots of `batchBytes` each, for batches of at most `maxMessages` messages,
  // to be written into `file` from `offset` on; the file must stay open as long as this lives.
  // `beforeFirstWrite` is called once, right before the first batch is handed over. Throws
  // std::bad_alloc when the memory cannot be had.
  BatchWriter(const FileHandle& file, std::uint64_t offset, std::size_t batchBytes,
              std::size_t maxMessages, std::function<void()> beforeFirstWrite);
  // Waits for a writer that is still running, so that none outlives a run that ends.
  ~BatchWriter();
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Puts a whole message, of at most `batchBytes`, behind the batch being gathered; a batch that
  // has no room left for it is handed over to be written first, and the next slot waited for.
  // Fails with a RunError at the location of a message write once the writer has told of a
  // batch that failed.
  void add(std::string_view message);
  // Hands the batch being gathered over, unless a batch failed, waits until every batch is
  // written and lets the writer end. Fails as add does when a batch failed.
  void finish();
  // Waits until the writer has told what became of every batch handed over.
  void settle();
  // The failure of the first batch that failed, of those the writer has told of.
  std::optional<RunError> writeFailure() const;
  // Where the file ends: behind the last batch handed over, or, after a failure, where the file
  // was cut back to.
  std::uint64_t end() const { return end_; }

 private:
  char* slot() const;
  std::size_t* endsOf(std::size_t slot) const;
  void put(std::string_view message);
  void handOver();
  void describe(std::size_t slot);
  void failIfWriteFailed() const;
  void failAt(std::uint64_t end, ErrorNumber number);
  void writeSlotHere(std::size_t slot);
  [[noreturn]] void runWriter(int batches, int written) const;
  bool startWriter();
  void send(std::size_t slot);
  void writeByChild(std::size_t slot);
  void settleOne();
  void take(std::size_t slot);
  void writerGone();
  void endWriter();

  int fd_;
  std::size_t slotBytes_;
  std::size_t maxMessages_;
  std::size_t mappedBytes_;
  SharedBatches* shared_;
  char* slots_;
  std::function<void()> beforeFirstWrite_;
  std::uint64_t end_;
  std::size_t gathered_ = 0;   // bytes of whole messages in the batch being gathered
  std::size_t messages_ = 0;   // and how many, their ends in the slot's list of ends
  std::uint64_t handed_ = 0;   // batches handed over
  std::uint64_t settled_ = 0;  // of them, those whose outcome the run has taken
  pid_t writer_ = -1;
  int toWriter_ = -1;         // the slot of each batch handed over, a byte each
  int fromWriter_ = -1;       // the slot of each batch written, a byte each
  bool writingHere_ = false;  // no writer could be started
  bool finished_ = false;
  std::optional<ErrorNumber> failure_;
};

}  // namespace tolbrix
