// The batch of whole messages being gathered, and which of the run's two writers writes each
// batch: a child that the run waits for, or a writer process beside the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "packet/waited_child.h"
#include "packet/writer_process.h"
#include "platform/file_handle.h"
#include "run_error.h"

namespace tolbrix {

// The batches are gathered in this many slots when a writer runs beside the run, taken in turn:
// while the writer writes one, the run fills the next.
inline constexpr std::size_t BATCH_SLOTS = 3;

// Which writes a run's batches.
enum class Writers {
  // A waited child writes each batch as it is full: no process runs beside the run and none is
  // copied, which costs less than a writer beside it saves in a run of a few batches.
  WAITED_CHILD,
  // The writer beside the run writes every batch, but for a run whose messages fit in one:
  // that one a waited child writes. Should the writer not start (no process to spare), a waited
  // child writes each batch.
  WRITER_BESIDE,
};

// The batch being gathered, the offset where it lands, the message ends in it and what became
// of every batch handed over all live here. For a waited child each message is built in the
// batch itself; for the writer beside the run it is built in a room of its own and put into the
// batch once whole. After a failure nothing more is written: the file would have a gap.
class BatchWriter {
 public:
  // Takes room for batches of `batchBytes` of at most `maxMessages` messages each, to be written
  // into `file` from `offset` on; the file must stay open as long as this lives.
  // `beforeFirstWrite` is called once, right before the first batch is handed over. Throws
  // std::bad_alloc when the memory cannot be had.
  BatchWriter(const FileHandle& file, std::uint64_t offset, std::size_t batchBytes,
              std::size_t maxMessages, Writers writers, std::function<void()> beforeFirstWrite);
  // Waits for a writer that is still running, so that none outlives a run that ends.
  ~BatchWriter();
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Room for a message of up to `bytes` (at most `batchBytes`) behind the messages gathered; a
  // batch that has not that much room left is handed over to be written first. Fails with a
  // RunError at the location of a message write once a batch has failed.
  char* room(std::size_t bytes);
  // The message at the room is whole: `size` bytes of it.
  void added(std::size_t size);
  // Hands the batch being gathered over, unless a batch failed, waits until every batch is
  // written and lets the writer end. Fails as room does when a batch failed.
  void finish();
  // Waits until the writer has told what became of every batch handed over.
  void settle();
  // The failure of the first batch that failed, of those the writers have told of.
  std::optional<RunError> writeFailure() const;
  // Where the file ends: behind the last batch handed over, or, after a failure, where the file
  // was cut back to.
  std::uint64_t end() const { return end_; }

 private:
  enum class Batch { ANOTHER_FOLLOWS, LAST };

  void put(std::size_t size);
  void handOver(Batch batch);
  void failIfWriteFailed() const;
  void failAt(std::uint64_t end, ErrorNumber number);
  void writeByChild(std::size_t slot);
  void settleOne();
  void take(std::size_t slot);
  void writerGone();

  int fd_;
  Writers writers_;
  std::size_t slotCount_;
  std::size_t mappedBytes_ = 0;  // of memory shared with the writer beside the run
  std::unique_ptr<char[]> ownMemory_;
  SharedSlots slots_{};
  std::unique_ptr<char[]> room_;  // where a message is built for the writer beside the run
  std::size_t roomBytes_ = 0;
  std::function<void()> beforeFirstWrite_;
  std::uint64_t end_;
  std::size_t gathered_ = 0;   // bytes of whole messages in the batch being gathered
  std::size_t messages_ = 0;   // and how many, their ends in the slot's list of ends
  std::uint64_t handed_ = 0;   // batches handed over
  std::uint64_t settled_ = 0;  // of them, those whose outcome the run has taken
  WaitedChild child_;
  WriterProcess process_;
  bool noProcess_ = false;  // the writer beside the run could not be started
  bool finished_ = false;
  std::optional<ErrorNumber> failure_;
};

}  // namespace tolbrix
