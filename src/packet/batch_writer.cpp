#include "packet/batch_writer.h"

#include <unistd.h>

#include <memory>
#include <new>

#include "platform/stream_copy.h"
#include "platform/system_calls.h"

namespace tolbrix {

BatchWriter::BatchWriter(const FileHandle& file, std::uint64_t offset, std::size_t batchBytes,
                         std::size_t maxMessages, Writers writers,
                         std::function<void()> beforeFirstWrite)
    : fd_(file.fd()),
      writers_(writers),
      slotCount_(writers == Writers::WRITER_BESIDE ? BATCH_SLOTS : 1),
      beforeFirstWrite_(std::move(beforeFirstWrite)),
      end_(offset) {
  // The state of each slot, then the message ends of each, then the slots from a page on.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t control = slotCount_ * (sizeof(SlotState) + maxMessages * sizeof(std::size_t));
  const std::size_t controlBytes = (control + page - 1) / page * page;
  const std::size_t bytes = controlBytes + slotCount_ * batchBytes;
  void* memory = nullptr;
  if (writers == Writers::WRITER_BESIDE) {
    // Shared, so that a fork child sees what the run puts there and the run what it reports.
    memory = posix::mapShared(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    mappedBytes_ = bytes;
  } else {
    // A waited child shares all of the run's memory. Not filled with zeros: every byte of a
    // batch is put there before it is written, and the pages no batch reaches are never touched.
    ownMemory_.reset(new char[bytes]);
    memory = ownMemory_.get();
  }
  auto* const states = static_cast<SlotState*>(memory);
  std::uninitialized_value_construct_n(states, slotCount_);
  slots_ = {states,
            reinterpret_cast<std::size_t*>(states + slotCount_),
            static_cast<char*>(memory) + controlBytes,
            slotCount_,
            batchBytes,
            maxMessages};
}

BatchWriter::~BatchWriter() {
  process_.end();
  if (mappedBytes_ > 0) posix::unmapShared(slots_.states, mappedBytes_);
}

char* BatchWriter::room(std::size_t bytes) {
  failIfWriteFailed();
  if (gathered_ > 0 && gathered_ + bytes > slots_.slotBytes) {
    handOver(Batch::ANOTHER_FOLLOWS);
    failIfWriteFailed();
  }
  char* const inBatch = slots_.bytesOf(handed_ % slotCount_) + gathered_;
  if (writers_ == Writers::WAITED_CHILD) return inBatch;
  if (roomBytes_ < bytes) {
    // As any allocation, on a boundary of 16 bytes, which the loads of put want.
    room_.reset(new char[bytes]);
    roomBytes_ = bytes;
  }
  return room_.get();
}

void BatchWriter::added(std::size_t size) {
  if (writers_ == Writers::WRITER_BESIDE) put(size);
  gathered_ += size;
  // A message is a header block and at least one block of text, so the ends of a full batch
  // always have room; were there more, the cut-back after a failure would keep less, never a
  // message in part.
  if (messages_ < slots_.maxMessages) slots_.endsOf(handed_ % slotCount_)[messages_++] = gathered_;
}

// The writer beside the run copies each batch out on another processor: a message built in the
// batch, or copied there with plain stores, would be fetched from this processor's caches line
// by line, and taken back from the writer's for the next batch in the slot. A message is whole
// blocks at a block boundary, so the copy takes whole cache lines.
void BatchWriter::put(std::size_t size) {
  streamCopy(room_.get(), slots_.bytesOf(handed_ % slotCount_) + gathered_, size);
}

// The batch in the slot is written behind everything handed over before: by the writer beside
// the run when there is one, and otherwise by a waited child.
void BatchWriter::handOver(Batch batch) {
  if (handed_ == 0 && beforeFirstWrite_) beforeFirstWrite_();
  const std::size_t slot = handed_ % slotCount_;
  SlotState& state = slots_.states[slot];
  state.offset = end_;
  state.size = gathered_;
  state.messageCount = messages_;
  state.kept = 0;
  state.failure = NOT_REPORTED;
  end_ += gathered_;
  gathered_ = 0;
  messages_ = 0;
  ++handed_;
  // A run whose one batch is its last starts no writer to run beside it.
  const bool besideWanted =
      writers_ == Writers::WRITER_BESIDE && !(batch == Batch::LAST && handed_ == 1);
  if (besideWanted && !process_.running() && !noProcess_) noProcess_ = !process_.start(fd_, slots_);
  if (!process_.running()) {
    writeByChild(slot);
    ++settled_;
    return;
  }
  if (!process_.hand(slot)) {
    writerGone();
    return;
  }
  while (!failure_ && handed_ - settled_ == slotCount_)
    settleOne();
}

void BatchWriter::failIfWriteFailed() const {
  if (const std::optional<RunError> failure = writeFailure()) throw *failure;
}

std::optional<RunError> BatchWriter::writeFailure() const {
  if (!failure_) return std::nullopt;
  return RunError{*failure_, Location::PACKET_MESSAGE};
}

// The first failure is the one that counts: the file ends where it left it, and nothing is
// written after it.
void BatchWriter::failAt(std::uint64_t end, ErrorNumber number) {
  if (failure_) return;
  failure_ = number;
  end_ = end;
}

void BatchWriter::writeByChild(std::size_t slot) {
  const MessageBatch batch = slots_.batchIn(slot);
  const WriteOutcome outcome = child_.write(fd_, batch);
  if (outcome.failure) failAt(batch.offset + outcome.kept, *outcome.failure);
}

void BatchWriter::take(std::size_t slot) {
  const SlotState& state = slots_.states[slot];
  const int failure = state.failure;
  // A batch that failed is cut back; one after a failure is not written at all.
  if (failure > 0) failAt(state.offset + state.kept, static_cast<ErrorNumber>(failure));
}

void BatchWriter::settleOne() {
  if (!process_.awaitNext()) {
    writerGone();
    return;
  }
  take(settled_ % slotCount_);
  ++settled_;
}

// The writer ended while the run still had its pipe open: only a SIGKILL aimed at it does that.
// The batches it finished stay, whether or not it told of them before it ended; what it wrote of
// the batch it was at is taken back, and the run fails with nothing more written.
void BatchWriter::writerGone() {
  while (settled_ < handed_ && slots_.states[settled_ % slotCount_].failure != NOT_REPORTED) {
    take(settled_ % slotCount_);
    ++settled_;
  }
  if (!failure_ && settled_ < handed_) {
    const SlotState& first = slots_.states[settled_ % slotCount_];
    posix::truncate(fd_, first.offset);
    failAt(first.offset, ErrorNumber::INTERNAL);
  }
  failAt(end_, ErrorNumber::INTERNAL);
  settled_ = handed_;
  process_.end();
}

void BatchWriter::settle() {
  while (settled_ < handed_)
    settleOne();
}

void BatchWriter::finish() {
  if (!finished_) {
    finished_ = true;
    if (gathered_ > 0 && !failure_) handOver(Batch::LAST);
    settle();
    process_.end();
  }
  failIfWriteFailed();
}

}  // namespace tolbrix
