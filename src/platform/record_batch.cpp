#include "platform/record_batch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tolbrix {
namespace {

constexpr int WRITTEN = 0;  // any other exit status of the writer is an error number

// Makes the write and gives 0 or the error number. Only system calls here: the writer runs on the
// memory of the waiting run, so it may not allocate, throw or return into the run's code.
int writeOrCutBack(int fd, std::uint64_t offset, std::string_view bytes,
                   std::span<const std::size_t> ends) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = systemCalls().pwrite(fd, bytes.data() + done, bytes.size() - done,
                                                 static_cast<off_t>(offset + done));
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    const ErrorNumber number =
        written == 0 ? ErrorNumber::DISK_FULL : errorFor(errno, FileUse::WRITE);
    std::size_t kept = 0;
    for (const std::size_t end : ends) {
      if (end <= done) kept = end;
    }
    // A file that cannot be cut (a device) has kept nothing to cut.
    systemCalls().ftruncate(fd, static_cast<off_t>(offset + kept));
    return static_cast<int>(number);
  }
  return WRITTEN;
}

}  // namespace

void writeRecords(const FileHandle& file, std::uint64_t offset, std::string_view bytes,
                  std::span<const std::size_t> ends, Location location) {
  if (bytes.empty()) return;
  int result = WRITTEN;
  // The run stands still until the writer has ended, so the two never use the memory at once.
  const pid_t writer = vfork();  // NOLINT(cert-env33-c): the child makes system calls only
  if (writer == 0) _exit(writeOrCutBack(file.fd(), offset, bytes, ends));
  if (writer < 0) {
    // No process to spare: the write is made here, whole or cut back, though not proof against
    // a kill.
    result = writeOrCutBack(file.fd(), offset, bytes, ends);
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
