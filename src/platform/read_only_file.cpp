/*
 * Asks the kernel about a file by name or through an open handle, and locks and reads it through
 * the handle alone. A kind found by name can be out of date once the file is opened; one found
 * through the handle belongs to the file that is read. Lock and read start again when a signal
 * interrupts them.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tolbrix {
namespace {

// Has to follow the failed call directly, as another call in between could change errno.
[[noreturn]] void failWithErrno() {
  throw std::system_error(errno, std::generic_category());
}

FileKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::REGULAR;
  if (S_ISDIR(mode)) return FileKind::FOLDER;
  return FileKind::OTHER;
}

struct stat statusOf(const FileHandle& file) {
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) failWithErrno();
  return status;
}

}  // namespace

FileKind kindOfFile(const std::string& name) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) failWithErrno();
  return kindOfMode(status.st_mode);
}

FileHandle openReadOnly(const std::string& name) {
  // O_NONBLOCK only matters for what is not a regular file, where it keeps the open from
  // waiting; reads of a regular file never wait either way.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) failWithErrno();
  return FileHandle(fd);
}

FileKind kindOfFile(const FileHandle& file) {
  return kindOfMode(statusOf(file).st_mode);
}

std::uint64_t sizeOfFile(const FileHandle& file) {
  return static_cast<std::uint64_t>(statusOf(file).st_size);
}

void lockShared(const FileHandle& file) {
  while (::flock(file.fd(), LOCK_SH) != 0) {
    if (errno != EINTR) failWithErrno();
  }
}

std::size_t readSomeAt(const FileHandle& file, std::uint64_t offset, char* buffer,
                       std::size_t count) {
  for (;;) {
    // pread leaves the file position alone, so reads on one handle do not disturb each other.
    const ssize_t got = ::pread(file.fd(), buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) failWithErrno();
  }
}

}  // namespace tolbrix
