#include "platform/batch_writer.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tolbrix {
namespace {

// What the writer leaves for the waiting run. Volatile, since the compiler cannot see that vfork
// returns a second time after the child wrote it.
struct WriterReport {
  std::size_t kept;  // bytes that stay
  int failure;       // an error number, 0, or NOT_REPORTED
};
constexpr int NOT_REPORTED = -1;

// A page of its own, mapped as shared: a vfork child shares all of the run's memory, but a fork
// child (valgrind runs every vfork as a fork) would change only its own copy of the rest. Null
// when no page can be had.
volatile WriterReport* writerReport() {
  static void* const page = mmap(nullptr, sizeof(WriterReport), PROT_READ | PROT_WRITE,
                                 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<volatile WriterReport*>(page);
}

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

}  // namespace

WriteOutcome writeBatch(const FileHandle& file, std::uint64_t offset, std::string_view batch,
                        std::span<const std::size_t> messageEnds) {
  if (batch.empty()) return {0, std::nullopt};
  // Held back before the writer starts, so that it starts with them held back too: a signal
  // aimed at the run by name reaches the writer as well, and would otherwise cut its write short.
  const SignalsHeldBack heldBack;
  volatile WriterReport* const report = writerReport();
  // No shared page, or no process to spare: the write is made here, whole or cut back, though
  // not proof against a kill.
  if (report == nullptr) return writeOrCutBack(file.fd(), offset, batch, messageEnds);
  report->kept = 0;
  report->failure = NOT_REPORTED;
  // posix_spawn cannot serve: the writer is this program's own code, not a program to start.
  const pid_t writer = vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  // The writer runs on the memory of the waiting run, so it makes system calls only: it may not
  // allocate, throw or return into the run's code.
  if (writer == 0) {
    // Out of the run's process group and session: a signal to the group, or the hangup of a
    // closed terminal, never reaches the writer. Only a SIGKILL aimed at it can stop it.
    setsid();  // NOLINT(clang-analyzer-unix.Vfork)
    const WriteOutcome outcome = writeOrCutBack(file.fd(), offset, batch, messageEnds);
    report->kept = outcome.kept;
    report->failure = outcome.failure ? static_cast<int>(*outcome.failure) : 0;
    _exit(0);
  }
  if (writer < 0) return writeOrCutBack(file.fd(), offset, batch, messageEnds);

  int status = 0;
  while (waitpid(writer, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || report->failure == NOT_REPORTED) {
    // Stopped from outside: what it wrote of the batch is taken back.
    systemCalls().ftruncate(file.fd(), static_cast<off_t>(offset));
    return {0, ErrorNumber::INTERNAL};
  }
  if (report->failure != 0) return {report->kept, static_cast<ErrorNumber>(report->failure)};
  return {report->kept, std::nullopt};
}

}  // namespace tolbrix
