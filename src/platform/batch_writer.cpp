#include "platform/batch_writer.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/system_calls.h"

namespace tolbrix {
namespace {

constexpr int NOT_REPORTED = -1;

// What the run tells the writer of a batch, and what the writer tells back.
struct SlotState {
  std::uint64_t offset;
  std::size_t size;
  std::size_t messageCount;
  // An error number, 0, or NOT_REPORTED until the batch is written or cut back: stored last, so
  // that the run can trust it even when the writer was killed right after.
  std::atomic<int> failure;
};

// Holds back every signal that can be held back for as long as it lives: one that comes while a
// batch is written takes effect once the batch is whole or cut back.
class SignalsHeldBack {
 public:
  SignalsHeldBack() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsHeldBack() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  sigset_t saved_{};
};

// Keeps this process on the processor it runs on for as long as it lives, so that a vfork child
// starts there: it finds the batch in that processor's caches, and neither it nor the run, when
// it is done, needs an idle processor woken. Where that fails, the process stays as it was.
class OnThisProcessor {
 public:
  OnThisProcessor() {
    const int processor = sched_getcpu();
    if (processor < 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OnThisProcessor() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OnThisProcessor(const OnThisProcessor&) = delete;
  OnThisProcessor& operator=(const OnThisProcessor&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

void closeIfOpen(int& fd) {
  if (fd >= 0) posix::close(fd);
  fd = -1;
}

// Writes `bytes` at `offset`; they are whole messages that end at the offsets in `messageEnds`
// (counted from the start of `bytes`, the last one equal to its size). When a write fails or
// falls short, the file is cut back to the end of the last message that landed whole, and the
// failure is given. Makes system calls only and never throws, so that a vfork child may run it.
std::optional<ErrorNumber> writeOrCutBack(int fd, std::uint64_t offset, std::string_view bytes,
                                          std::span<const std::size_t> messageEnds) {
  const posix::Result<std::size_t> written = posix::writeAllAt(fd, offset, bytes);
  if (!written.failed()) return std::nullopt;
  std::size_t kept = 0;
  for (const std::size_t end : messageEnds) {
    if (end <= written.value) kept = end;
  }
  // What landed of a message in part is taken back; a file that cannot be cut (a device) has
  // nothing to take back.
  posix::truncate(fd, offset + kept);
  return errorFor(written.error, FileUse::WRITE);
}

}  // namespace

// The shared memory begins with the state of each slot; the message ends of each slot follow.
struct SharedBatches {
  SlotState slots[BATCH_SLOTS];
};

BatchWriter::BatchWriter(const FileHandle& file, std::size_t slotBytes, std::size_t maxMessages)
    : fd_(file.fd()), slotBytes_(slotBytes), maxMessages_(maxMessages) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t control =
      sizeof(SharedBatches) + BATCH_SLOTS * maxMessages * sizeof(std::size_t);
  const std::size_t controlBytes = (control + page - 1) / page * page;
  mappedBytes_ = controlBytes + BATCH_SLOTS * slotBytes;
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

// The writer copies each batch out on another processor. Had the run's stores left the batch in
// this processor's caches, the writer would fetch it from there line by line, which took a third
// of a large run's time; stores that go around the caches leave it in memory, where the writer
// reads it at full speed. A message is whole blocks at a block boundary, so they always apply.
void BatchWriter::put(std::size_t at, std::string_view bytes) {
  char* const to = slot() + at;
#if defined(__SSE2__)
  constexpr std::size_t LANE = sizeof(__m128i);
  constexpr std::size_t LANES = 4;  // a cache line
  if (reinterpret_cast<std::uintptr_t>(to) % LANE == 0 && bytes.size() % (LANES * LANE) == 0) {
    for (std::size_t done = 0; done < bytes.size(); done += LANES * LANE) {
      const auto* from = reinterpret_cast<const __m128i*>(bytes.data() + done);
      auto* out = reinterpret_cast<__m128i*>(to + done);
      for (std::size_t lane = 0; lane < LANES; ++lane)
        _mm_stream_si128(out + lane, _mm_loadu_si128(from + lane));
    }
    // Every store is done before the batch can be handed over.
    _mm_sfence();
    return;
  }
#endif
  std::copy(bytes.begin(), bytes.end(), to);
}

void BatchWriter::describe(std::size_t slot, std::uint64_t offset, std::size_t size,
                           std::span<const std::size_t> messageEnds) {
  SlotState& state = shared_->slots[slot];
  state.offset = offset;
  state.size = size;
  state.messageCount = std::min(messageEnds.size(), maxMessages_);
  state.failure = NOT_REPORTED;
  std::copy_n(messageEnds.begin(), state.messageCount, endsOf(slot));
}

std::size_t* BatchWriter::endsOf(std::size_t slot) const {
  return reinterpret_cast<std::size_t*>(shared_ + 1) + slot * maxMessages_;
}

std::optional<ErrorNumber> BatchWriter::writeSlot(std::size_t slot) const {
  const SlotState& state = shared_->slots[slot];
  return writeOrCutBack(fd_, state.offset, {slots_ + slot * slotBytes_, state.size},
                        {endsOf(slot), state.messageCount});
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
      failure = writeSlot(slot);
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
    _exit(0);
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
  const int failure = shared_->slots[slot].failure;
  if (failure > 0 && !failure_) failure_ = static_cast<ErrorNumber>(failure);
}

void BatchWriter::send(std::size_t slot) {
  if (writer_ < 0 && !writingHere_) writingHere_ = !startWriter();
  if (writingHere_) {
    const SignalsHeldBack heldBack;
    const std::optional<ErrorNumber> failure = writeSlot(slot);
    if (failure && !failure_) failure_ = failure;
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

std::optional<ErrorNumber> BatchWriter::handOver(std::uint64_t offset, std::size_t size,
                                                 std::span<const std::size_t> messageEnds) {
  if (finished_ || failure_) return failure_;
  const std::size_t slot = handed_ % BATCH_SLOTS;
  describe(slot, offset, size, messageEnds);
  send(slot);
  while (!failure_ && handed_ - settled_ == BATCH_SLOTS)
    settleOne();
  return failure_;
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
  if (!failure_) {
    if (settled_ < handed_) {
      const SlotState& first = shared_->slots[settled_ % BATCH_SLOTS];
      posix::truncate(fd_, first.offset);
    }
    failure_ = ErrorNumber::INTERNAL;
  }
  settled_ = handed_;
  endWriter();
}

std::optional<ErrorNumber> BatchWriter::settle() {
  while (settled_ < handed_)
    settleOne();
  return failure_;
}

void BatchWriter::writeByChild(std::size_t slot) {
  // Held back before the child starts, so that it starts with them held back too, and the run
  // holds them back until the batch is whole.
  const SignalsHeldBack heldBack;
  SlotState* const state = &shared_->slots[slot];
  const OnThisProcessor pinned;
  // posix_spawn cannot serve: the writer is this program's own code, not a program to start.
  const pid_t child = systemCalls().vfork();
  // The child runs on the memory of the waiting run, so it makes system calls only: it may not
  // allocate, throw or return into the run's code.
  if (child == 0) {
    posix::leaveSession();  // NOLINT(clang-analyzer-unix.Vfork)
    const std::optional<ErrorNumber> failure = writeSlot(slot);
    state->failure = failure ? static_cast<int>(*failure) : 0;
    _exit(0);
  }
  if (child < 0) {
    failure_ = writeSlot(slot);
    return;
  }
  const int status = posix::waitForChild(child).value;
  if (!WIFEXITED(status) || state->failure == NOT_REPORTED) {
    // Stopped from outside: what it wrote of the batch is taken back.
    posix::truncate(fd_, state->offset);
    failure_ = ErrorNumber::INTERNAL;
    return;
  }
  take(slot);
}

std::optional<ErrorNumber> BatchWriter::finish(std::uint64_t offset, std::size_t size,
                                               std::span<const std::size_t> messageEnds) {
  if (finished_) return failure_;
  finished_ = true;
  if (size > 0 && !failure_) {
    const std::size_t slot = handed_ % BATCH_SLOTS;
    describe(slot, offset, size, messageEnds);
    // A run whose one batch is its last starts no writer to run beside it.
    if (handed_ == 0) {
      writeByChild(slot);
    } else {
      send(slot);
    }
  }
  settle();
  endWriter();
  return failure_;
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
