#include "packet/batch_writer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/system_calls.h"

namespace tolbrix {
namespace {

constexpr int NOT_REPORTED = -1;

// What the run tells the writer of a batch, and what the writer tells back.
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

void closeIfOpen(int& fd) {
  if (fd >= 0) posix::close(fd);
  fd = -1;
}

struct WriteOutcome {
  std::optional<ErrorNumber> failure;
  std::size_t kept;  // the bytes that stay: all, or those of the messages that landed whole
};

// Writes `bytes` at `offset`; they are whole messages that end at the offsets in `messageEnds`
// (counted from the start of `bytes`, the last one equal to its size). When a write fails or
// falls short, the file is cut back to the end of the last message that landed whole. Makes
// system calls only and never throws, so that a vfork child may run it.
WriteOutcome writeOrCutBack(int fd, std::uint64_t offset, std::string_view bytes,
                            const std::size_t* messageEnds, std::size_t messageCount) {
  const posix::Result<std::size_t> written = posix::writeAllAt(fd, offset, bytes);
  if (!written.failed()) return {std::nullopt, bytes.size()};
  std::size_t kept = 0;
  for (std::size_t i = 0; i < messageCount && messageEnds[i] <= written.value; ++i)
    kept = messageEnds[i];
  // What landed of a message in part is taken back; a file that cannot be cut (a device) has
  // nothing to take back.
  posix::truncate(fd, offset + kept);
  return {errorFor(written.error, FileUse::WRITE), kept};
}

}  // namespace

// The shared memory begins with the state of each slot; the message ends of each slot follow.
struct SharedBatches {
  SlotState slots[BATCH_SLOTS];
};

BatchWriter::BatchWriter(const FileHandle& file, std::uint64_t offset, std::size_t batchBytes,
                         std::size_t maxMessages, std::function<void()> beforeFirstWrite)
    : fd_(file.fd()),
      slotBytes_(batchBytes),
      maxMessages_(maxMessages),
      beforeFirstWrite_(std::move(beforeFirstWrite)),
      end_(offset) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t control =
      sizeof(SharedBatches) + BATCH_SLOTS * maxMessages * sizeof(std::size_t);
  const std::size_t controlBytes = (control + page - 1) / page * page;
  mappedBytes_ = controlBytes + BATCH_SLOTS * batchBytes;
  // Shared, so that a fork child sees what the run puts there and the run what it reports.
  void* const memory = posix::mapShared(mappedBytes_);
  if (memory == nullptr) throw std::bad_alloc();
  shared_ = new (memory) SharedBatches{};
  slots_ = static_cast<char*>(memory) + controlBytes;
}

BatchWriter::~BatchWriter() {
  endWriter();
  posix::unmapShared(shared_, mappedBytes_);
}

char* BatchWriter::slot() const {
  return slots_ + handed_ % BATCH_SLOTS * slotBytes_;
}

std::size_t* BatchWriter::endsOf(std::size_t slot) const {
  return reinterpret_cast<std::size_t*>(shared_ + 1) + slot * maxMessages_;
}

void BatchWriter::add(std::string_view message) {
  failIfWriteFailed();
  if (gathered_ + message.size() > slotBytes_) handOver();
  put(message);
  gathered_ += message.size();
  // A message is a header block and at least one block of text, so the ends of a full batch
  // always have room; were there more, the cut-back after a failure would keep less, never a
  // message in part.
  if (messages_ < maxMessages_) endsOf(handed_ % BATCH_SLOTS)[messages_++] = gathered_;
}

// The writer copies each batch out on another processor. Had the run's stores left the batch in
// this processor's caches, the writer would fetch it from there line by line, which took a third
// of a large run's time; stores that go around the caches leave it in memory, where the writer
// reads it at full speed. A message is whole blocks at a block boundary, so they always apply.
void BatchWriter::put(std::string_view message) {
  char* const to = slot() + gathered_;
#if defined(__SSE2__)
  constexpr std::size_t LANE = sizeof(__m128i);
  constexpr std::size_t LANES = 4;  // a cache line
  if (reinterpret_cast<std::uintptr_t>(to) % LANE == 0 && message.size() % (LANES * LANE) == 0) {
    for (std::size_t done = 0; done < message.size(); done += LANES * LANE) {
      const auto* from = reinterpret_cast<const __m128i*>(message.data() + done);
      auto* out = reinterpret_cast<__m128i*>(to + done);
      for (std::size_t lane = 0; lane < LANES; ++lane)
        _mm_stream_si128(out + lane, _mm_loadu_si128(from + lane));
    }
    // Every store is done before the batch can be handed over.
    _mm_sfence();
    return;
  }
#endif
  std::copy(message.begin(), message.end(), to);
}

// The batch in the slot is to be written behind everything handed over before.
void BatchWriter::describe(std::size_t slot) {
  if (handed_ == 0 && beforeFirstWrite_) beforeFirstWrite_();
  SlotState& state = shared_->slots[slot];
  state.offset = end_;
  state.size = gathered_;
  state.messageCount = messages_;
  state.kept = 0;
  state.failure = NOT_REPORTED;
  end_ += gathered_;
  gathered_ = 0;
  messages_ = 0;
}

void BatchWriter::handOver() {
  const std::size_t slot = handed_ % BATCH_SLOTS;
  describe(slot);
  send(slot);
  while (!failure_ && handed_ - settled_ == BATCH_SLOTS)
    settleOne();
  failIfWriteFailed();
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

void BatchWriter::writeSlotHere(std::size_t slot) {
  SlotState& state = shared_->slots[slot];
  const WriteOutcome outcome =
      writeOrCutBack(fd_, state.offset, {slots_ + slot * slotBytes_, state.size}, endsOf(slot),
                     state.messageCount);
  if (outcome.failure) failAt(state.offset + outcome.kept, *outcome.failure);
}

// What the writer does from its start to its end: it writes each batch that the run hands over,
// in turn, and tells the run of it; after a failure it writes none, since the file would have a
// gap. It ends when the run closes its end of the pipe, whether it finished or was killed, and so
// keeps the lock until it has written all it was given.
void BatchWriter::runWriter(int batches, int written) const {
  // Out of the run's process group and session: a signal to the group, or the hangup of a closed
  // terminal, never reaches the writer. Only a SIGKILL aimed at it can stop it.
  posix::leaveSession();
  std::optional<ErrorNumber> failure;
  for (;;) {
    unsigned char slot = 0;
    const posix::Result<std::size_t> got = posix::read(batches, reinterpret_cast<char*>(&slot), 1);
    if (got.value != 1 || slot >= BATCH_SLOTS) _exit(0);
    SlotState& state = shared_->slots[slot];
    if (!failure) {
      const WriteOutcome outcome =
          writeOrCutBack(fd_, state.offset, {slots_ + slot * slotBytes_, state.size}, endsOf(slot),
                         state.messageCount);
      failure = outcome.failure;
      state.kept = outcome.kept;
    }
    state.failure = failure ? static_cast<int>(*failure) : 0;
    posix::writeAll(written, {reinterpret_cast<const char*>(&slot), 1});
  }
}

bool BatchWriter::startWriter() {
  int batches[2];
  int written[2];
  if (systemCalls().pipe2(batches, O_CLOEXEC) != 0) return false;
  if (systemCalls().pipe2(written, O_CLOEXEC) != 0) {
    posix::close(batches[0]);
    posix::close(batches[1]);
    return false;
  }
  // Held back before the writer starts, so that it starts with them held back and keeps them so:
  // a signal aimed at the run by name reaches the writer as well.
  const SignalsHeldBack heldBack;
  const pid_t writer = systemCalls().fork();
  if (writer == 0) {
    posix::close(batches[1]);
    posix::close(written[0]);
    runWriter(batches[0], written[1]);
  }
  posix::close(batches[0]);
  posix::close(written[1]);
  toWriter_ = batches[1];
  fromWriter_ = written[0];
  if (writer < 0) {
    closeIfOpen(toWriter_);
    closeIfOpen(fromWriter_);
    return false;
  }
  writer_ = writer;
  return true;
}

void BatchWriter::take(std::size_t slot) {
  const SlotState& state = shared_->slots[slot];
  const int failure = state.failure;
  // A batch that failed is cut back; one after a failure is not written at all.
  if (failure > 0) failAt(state.offset + state.kept, static_cast<ErrorNumber>(failure));
}

void BatchWriter::send(std::size_t slot) {
  if (writer_ < 0 && !writingHere_) writingHere_ = !startWriter();
  if (writingHere_) {
    const SignalsHeldBack heldBack;
    if (!failure_) writeSlotHere(slot);
    ++handed_;
    ++settled_;
    return;
  }
  const auto token = static_cast<char>(slot);
  const posix::Result<std::size_t> sent = posix::writeAll(toWriter_, {&token, 1});
  ++handed_;
  // A writer that is gone has closed its end: the write fails with EPIPE, as SIGPIPE is ignored.
  if (sent.failed()) writerGone();
}

void BatchWriter::settleOne() {
  char slot = 0;
  const posix::Result<std::size_t> got = posix::read(fromWriter_, &slot, 1);
  if (got.value != 1) {
    writerGone();
    return;
  }
  take(settled_ % BATCH_SLOTS);
  ++settled_;
}

// The writer ended while the run still had its pipe open: only a SIGKILL aimed at it does that.
// The batches it finished stay, whether or not it told of them before it ended; what it wrote of
// the batch it was at is taken back, and the run fails with nothing more written.
void BatchWriter::writerGone() {
  while (settled_ < handed_ && shared_->slots[settled_ % BATCH_SLOTS].failure != NOT_REPORTED) {
    take(settled_ % BATCH_SLOTS);
    ++settled_;
  }
  if (!failure_ && settled_ < handed_) {
    const SlotState& first = shared_->slots[settled_ % BATCH_SLOTS];
    posix::truncate(fd_, first.offset);
    failAt(first.offset, ErrorNumber::INTERNAL);
  }
  failAt(end_, ErrorNumber::INTERNAL);
  settled_ = handed_;
  endWriter();
}

void BatchWriter::settle() {
  while (settled_ < handed_)
    settleOne();
}

void BatchWriter::writeByChild(std::size_t slot) {
  // Held back before the child starts, so that it starts with them held back too, and the run
  // holds them back until the batch is whole. The child starts on the run's processor: it finds
  // the batch in that processor's caches, and neither it nor the run, when it is done, needs an
  // idle processor woken.
  const SignalsHeldBack heldBack(Processor::THIS_ONE);
  SlotState* const state = &shared_->slots[slot];
  // posix_spawn cannot serve: the writer is this program's own code, not a program to start.
  const pid_t child = systemCalls().vfork();
  // The child runs on the memory of the waiting run, so it makes system calls only: it may not
  // allocate, throw or return into the run's code.
  if (child == 0) {
    posix::leaveSession();  // NOLINT(clang-analyzer-unix.Vfork)
    const WriteOutcome outcome =
        writeOrCutBack(fd_, state->offset, {slots_ + slot * slotBytes_, state->size}, endsOf(slot),
                       state->messageCount);
    state->kept = outcome.kept;
    state->failure = outcome.failure ? static_cast<int>(*outcome.failure) : 0;
    _exit(0);
  }
  if (child < 0) {
    writeSlotHere(slot);
    return;
  }
  const int status = posix::waitForChild(child).value;
  if (!WIFEXITED(status) || state->failure == NOT_REPORTED) {
    // Stopped from outside: what it wrote of the batch is taken back.
    posix::truncate(fd_, state->offset);
    failAt(state->offset, ErrorNumber::INTERNAL);
    return;
  }
  take(slot);
}

void BatchWriter::finish() {
  if (!finished_) {
    finished_ = true;
    if (gathered_ > 0 && !failure_) {
      const std::size_t slot = handed_ % BATCH_SLOTS;
      // A run whose one batch is its last starts no writer to run beside it.
      const bool only = handed_ == 0;
      describe(slot);
      if (only) {
        writeByChild(slot);
        ++handed_;
        ++settled_;
      } else {
        send(slot);
      }
    }
    settle();
    endWriter();
  }
  failIfWriteFailed();
}

void BatchWriter::endWriter() {
  // The writer writes what it was given, then finds its pipe closed and ends.
  closeIfOpen(toWriter_);
  closeIfOpen(fromWriter_);
  if (writer_ < 0) return;
  posix::waitForChild(writer_);
  writer_ = -1;
}

}  // namespace tolbrix
