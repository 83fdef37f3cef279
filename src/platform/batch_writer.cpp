#include "platform/batch_writer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tolbrix {

WriteOutcome writeBatch(const FileHandle& file, std::uint64_t offset, std::string_view batch,
                        std::span<const std::size_t> messageEnds) {
  if (batch.empty()) return {0, std::nullopt};
  // The writer leaves its outcome here, in the memory it shares with the waiting run; volatile,
  // since the compiler cannot see that vfork returns a second time after the child wrote it.
  volatile std::size_t kept = 0;
  volatile int failure = 0;  // an error number, or 0
  // posix_spawn cannot serve: the writer is this program's own code, not a program to start.
  const pid_t writer = vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  // The writer runs on the memory of the waiting run, so it makes system calls only: it may not
  // allocate, throw or return into the run's code.
  if (writer == 0) {
    // NOLINTNEXTLINE(clang-analyzer-unix.Vfork)
    const WriteOutcome outcome = writeOrCutBack(file.fd(), offset, batch, messageEnds);
    kept = outcome.kept;
    failure = outcome.failure ? static_cast<int>(*outcome.failure) : 0;
    _exit(0);
  }
  // No process to spare: the write is made here, whole or cut back, though not proof against a
  // kill.
  if (writer < 0) return writeOrCutBack(file.fd(), offset, batch, messageEnds);

  int status = 0;
  while (waitpid(writer, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return {0, ErrorNumber::INTERNAL};  // stopped from outside
  if (failure != 0) return {kept, static_cast<ErrorNumber>(failure)};
  return {kept, std::nullopt};
}

}  // namespace tolbrix
