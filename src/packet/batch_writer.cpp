#include "packet/batch_writer.h"

#include <memory>
#include <utility>

namespace tolbrix {

BatchWriter::BatchWriter(const FileHandle& file, std::uint64_t offset, std::size_t batchBytes,
                         std::size_t maxMessages, std::function<void()> beforeFirstWrite)
    : fd_(file.fd()),
      batchBytes_(batchBytes),
      maxMessages_(maxMessages),
      bytes_(new char[batchBytes]),
      ends_(new std::size_t[maxMessages]),
      beforeFirstWrite_(std::move(beforeFirstWrite)),
      end_(offset) {}

char* BatchWriter::room(std::size_t bytes) {
  failIfWriteFailed();
  if (gathered_ > 0 && gathered_ + bytes > batchBytes_) {
    write();
    failIfWriteFailed();
  }
  return bytes_.get() + gathered_;
}

void BatchWriter::added(std::size_t size) {
  gathered_ += size;
  // A message is a header block and at least one block of text, so the ends of a full batch
  // always have room; were there more, the cut-back after a failure would keep less, never a
  // message in part.
  if (messages_ < maxMessages_) ends_[messages_++] = gathered_;
}

// The one route of every batch: a waited child writes it behind everything written before, and
// the run goes on once it knows what became of it. The run never writes a batch itself (see
// PacketFile).
void BatchWriter::write() {
  if (beforeFirstWrite_) std::exchange(beforeFirstWrite_, nullptr)();
  const MessageBatch batch{end_, {bytes_.get(), gathered_}, ends_.get(), messages_};
  const WriteOutcome outcome = child_.write(fd_, batch);
  gathered_ = 0;
  messages_ = 0;
  end_ += outcome.kept;
  // The file ends where the failed batch left it, and nothing is written after it.
  if (outcome.failure) failure_ = outcome.failure;
}

void BatchWriter::failIfWriteFailed() const {
  if (const std::optional<RunError> failure = writeFailure()) throw *failure;
}

std::optional<RunError> BatchWriter::writeFailure() const {
  if (!failure_) return std::nullopt;
  return RunError{*failure_, Location::PACKET_MESSAGE};
}

void BatchWriter::finish() {
  if (!finished_) {
    finished_ = true;
    if (gathered_ > 0 && !failure_) write();
  }
  failIfWriteFailed();
}

}  // namespace tolbrix
