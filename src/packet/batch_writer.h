// The batch of whole messages being gathered, and the one route by which each batch reaches the
// file: a child that the run waits for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "packet/waited_child.h"
#include "platform/file_handle.h"
#include "run_error.h"

namespace tolbrix {

// The batch being gathered, the offset where it lands, the message ends in it and what became
// of every batch written all live here. Each message is built in the batch itself. After a
// failure nothing more is written: the file would have a gap.
class BatchWriter {
 public:
  // Takes room for batches of `batchBytes` of at most `maxMessages` messages each, to be written
  // into `file` from `offset` on; the file must stay open as long as this lives.
  // `beforeFirstWrite` is called once, right before the first batch is written. Throws
  // std::bad_alloc when the memory cannot be had.
  BatchWriter(const FileHandle& file, std::uint64_t offset, std::size_t batchBytes,
              std::size_t maxMessages, std::function<void()> beforeFirstWrite);
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Room for a message of up to `bytes` (at most `batchBytes`) behind the messages gathered; a
  // batch that has not that much room left is written first. Fails with a RunError at the
  // location of a message write once a batch has failed.
  char* room(std::size_t bytes);
  // The message at the room is whole: `size` bytes of it.
  void added(std::size_t size);
  // Writes the batch being gathered, unless a batch failed. Fails as room does when a batch
  // failed.
  void finish();
  // The failure of the batch that failed, if one did.
  std::optional<RunError> writeFailure() const;
  // Where the file ends: behind the last batch written, or, after a failure, where the file was
  // cut back to.
  std::uint64_t end() const { return end_; }

 private:
  void write();
  void failIfWriteFailed() const;

  int fd_;
  std::size_t batchBytes_;
  std::size_t maxMessages_;
  // Not filled with zeros: every byte of a batch is put there before it is written, and the
  // pages no batch reaches are never touched.
  std::unique_ptr<char[]> bytes_;
  std::unique_ptr<std::size_t[]> ends_;  // of the messages in the batch
  std::function<void()> beforeFirstWrite_;
  std::uint64_t end_;
  std::size_t gathered_ = 0;  // bytes of whole messages in the batch being gathered
  std::size_t messages_ = 0;  // and how many, their ends in ends_
  WaitedChild child_;
  bool finished_ = false;
  std::optional<ErrorNumber> failure_;
};

}  // namespace tolbrix
