// Writes batches of whole messages from a process of its own, the writer, which outlives a kill
// of the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file_system.h"
#include "run_error.h"

namespace tolbrix {

// The batches are gathered in this many slots, taken in turn: while the writer writes one, the
// run fills the next.
inline constexpr std::size_t BATCH_SLOTS = 3;

struct SharedBatches;

// The slots live in memory that the writer shares. The first batch handed over starts the
// writer, which then runs beside the run and writes each batch as it comes, whole or cut back to
// the end of its last message that landed whole (writeOrCutBack). A run whose batches all fit in
// one slot starts no writer: its one batch is written at the end by a vfork child, on the run's
// own processor, while the run waits. The writer in both forms starts with every signal that can
// be held back held back, and leaves the run's process group and session, so that only a
// SIGKILL aimed at it can stop it; it shares the run's open file, and so its lock. A writer that
// cannot be started (no process to spare) leaves the writing to the run itself, signals held
// back while it writes.
class BatchWriter {
 public:
  // Maps BATCH_SLOTS slots of `slotBytes` each, for batches of at most `maxMessages` messages,
  // to be written into `file`, which must stay open as long as this lives. Throws std::bad_alloc
  // when the memory cannot be had.
  BatchWriter(const FileHandle& file, std::size_t slotBytes, std::size_t maxMessages);
  // Waits for a writer that is still running, so that none outlives a run that ends.
  ~BatchWriter();
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // The slot in which the next batch is gathered.
  char* slot() const;
  // Copies a whole message into the slot at `at`, where it is to stand in the batch.
  void put(std::size_t at, std::string_view bytes);

  // Hands the batch gathered in the slot over to be written at `offset`: `size` bytes of whole
  // messages, which end at `messageEnds` (counted from its start, the last equal to `size`).
  // Waits until the next slot is free. Gives the failure of an earlier batch, once the writer
  // has told it: the file then ends with the last message that landed whole, and no later batch
  // is written.
  std::optional<ErrorNumber> handOver(std::uint64_t offset, std::size_t size,
                                      std::span<const std::size_t> messageEnds);
  // Waits until every batch handed over is written, and gives the first failure among them.
  std::optional<ErrorNumber> settle();
  // Writes the last batch (none when `size` is 0), waits until every batch is written and lets
  // the writer end. Gives the first failure of all. Nothing is written after it.
  std::optional<ErrorNumber> finish(std::uint64_t offset, std::size_t size,
                                    std::span<const std::size_t> messageEnds);

 private:
  void describe(std::size_t slot, std::uint64_t offset, std::size_t size,
                std::span<const std::size_t> messageEnds);
  std::size_t* endsOf(std::size_t slot) const;
  std::optional<ErrorNumber> writeSlot(std::size_t slot) const;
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
