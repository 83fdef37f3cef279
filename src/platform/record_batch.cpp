#include "platform/record_batch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tolbrix {
namespace {

constexpr int WRITTEN = 0;  // any other exit status of the writer is an error number

int writtenOrErrorNumber(const std::optional<ErrorNumber>& failure) {
  return failure ? static_cast<int>(*failure) : WRITTEN;
}

}  // namespace

void writeRecords(const FileHandle& file, std::uint64_t offset, std::string_view bytes,
                  std::span<const std::size_t> ends, Location location) {
  if (bytes.empty()) return;
  int result = WRITTEN;
  // The run stands still until the writer has ended, so the two never use the memory at once.
  // posix_spawn cannot serve: the writer is this program's own code, not a program to start.
  const pid_t writer = vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  // The writer runs on the memory of the waiting run, so it makes system calls only: it may not
  // allocate, throw or return into the run's code.
  if (writer == 0) {
    // NOLINTNEXTLINE(clang-analyzer-unix.Vfork)
    const std::optional<ErrorNumber> failure = writeOrCutBack(file.fd(), offset, bytes, ends);
    _exit(writtenOrErrorNumber(failure));
  }
  if (writer < 0) {
    // No process to spare: the write is made here, whole or cut back, though not proof against
    // a kill.
    result = writtenOrErrorNumber(writeOrCutBack(file.fd(), offset, bytes, ends));
  } else {
    int status = 0;
    while (waitpid(writer, &status, 0) < 0) {
      if (errno != EINTR) throw RunError{ErrorNumber::INTERNAL, location};
    }
    result = WIFEXITED(status) ? WEXITSTATUS(status) : static_cast<int>(ErrorNumber::INTERNAL);
  }
  if (result != WRITTEN) throw RunError{static_cast<ErrorNumber>(result), location};
}

}  // namespace tolbrix
