#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/cp437.h"
#include "platform/signals.h"

namespace tolbrix {
namespace {

int openCall(const char* name, int flags, mode_t mode) {
  return ::open(name, flags, mode);
}

constexpr mode_t ORDINARY_FILE_MODE = 0666;  // less the umask, as for any new file

[[noreturn]] void fail(ErrorNumber number, Location location) {
  throw RunError{number, location};
}

[[noreturn]] void failWithErrno(int error, FileUse use, Location location) {
  fail(errorFor(error, use), location);
}

bool entryExists(const std::string& name) {
  struct stat status {};
  return ::lstat(name.c_str(), &status) == 0;
}

std::string joinPath(const std::string& folder, const std::string& entry) {
  if (folder.empty()) return entry;
  if (folder.back() == '/') return folder + entry;
  return folder + "/" + entry;
}

// The entry of `folder` whose name equals `part` but for letter case; the first in byte order
// when several do. A name that holds a character without a code page 437 form matches nothing:
// a "?" of the command line stands for itself, not for such a character.
std::optional<std::string> blindMatch(const std::string& folder, const std::string& part) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return std::nullopt;
  const std::string wanted = upperCaseCp437(utf8ToCp437(part, NoForm::MARK));
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (upperCaseCp437(utf8ToCp437(name, NoForm::MARK)) != wanted) continue;
    if (!best || name < *best) best = name;
  }
  ::closedir(listing);
  return best;
}

std::string parentFolder(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

bool folderExists(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileHandle openNative(const std::string& name, int flags, FileUse use, Location location) {
  const int fd = systemCalls().open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, ORDINARY_FILE_MODE);
  if (fd >= 0) return FileHandle(fd);
  const int error = errno;
  // A missing list file and a missing folder both say ENOENT; only the folder tells them apart.
  if (error == ENOENT && !folderExists(parentFolder(name)))
    fail(ErrorNumber::PATH_NOT_FOUND, location);
  failWithErrno(error, use, location);
}

}  // namespace

ErrorNumber errorFor(int error, FileUse use) {
  const bool opening = use == FileUse::OPEN_LIST || use == FileUse::OPEN_PACKET;
  switch (error) {
    case ENOENT:  // no such file: the list file is missing, or a folder on the way
      return use == FileUse::OPEN_LIST ? ErrorNumber::FILE_NOT_FOUND : ErrorNumber::PATH_NOT_FOUND;
    case ENOTDIR:  // a part of the name that should be a folder is a file
    case ELOOP:    // too many symbolic links on the way
      return ErrorNumber::PATH_NOT_FOUND;
    case EACCES:   // access refused by the rights of the file or a folder
    case EPERM:    // refused by an attribute such as immutable
    case EISDIR:   // the name is that of a folder
    case ETXTBSY:  // a program that is running
      return ErrorNumber::PATH_ACCESS;
    case ENOSPC:  // no room: for a new entry it is the folder that is full, for data the disk
    case EDQUOT:  // over quota, the same two ways
      return opening ? ErrorNumber::PATH_ACCESS : ErrorNumber::DISK_FULL;
    case EFBIG:  // past the largest file allowed, a file-size limit included
      return ErrorNumber::DISK_FULL;
    case EMFILE:  // this process has too many files open
    case ENFILE:  // the system has
      return ErrorNumber::TOO_MANY_FILES;
    case ENOMEM:  // the kernel is short of memory
      return ErrorNumber::OUT_OF_MEMORY;
    case EROFS:  // a read-only file system
      return ErrorNumber::WRITE_PROTECTED;
    case ENOMEDIUM:  // no medium in the drive
      return ErrorNumber::DRIVE_NOT_READY;
    case EIO:  // a read or write fault of the medium
      return ErrorNumber::MEDIA_ERROR;
    case ENXIO:   // the device is not there
    case ENODEV:  // no such device
      return ErrorNumber::DEVICE_IO;
    case ENAMETOOLONG:  // the name, or a part of it, is longer than the file system takes
      return ErrorNumber::BAD_FILE_NAME;
    default:
      return ErrorNumber::INTERNAL;
  }
}

SystemCalls& systemCalls() {
  static SystemCalls calls{openCall, ::read, ::pwrite, ::ftruncate, ::close, ::fork};
  return calls;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) systemCalls().close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) systemCalls().close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int FileHandle::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string nativeFileName(std::string_view cp437Name) {
  std::string name = cp437ToUtf8(cp437Name);
  std::replace(name.begin(), name.end(), '\\', '/');

  std::string resolved = name.starts_with('/') ? "/" : "";
  bool matching = true;  // below a part that does not exist there is nothing to match
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    std::string candidate = joinPath(resolved, part);
    if (matching && part != "." && part != ".." && !entryExists(candidate)) {
      const std::optional<std::string> match = blindMatch(resolved, part);
      if (match) {
        candidate = joinPath(resolved, *match);
      } else {
        matching = false;
      }
    }
    resolved = std::move(candidate);
  }
  if (name.ends_with('/') && !resolved.ends_with('/')) resolved += '/';
  return resolved;
}

FileHandle openForReading(std::string_view cp437Name, Location location) {
  return openNative(nativeFileName(cp437Name), O_RDONLY, FileUse::OPEN_LIST, location);
}

FileHandle openForUpdate(std::string_view cp437Name, Location location, Location notRegular) {
  const std::string name = nativeFileName(cp437Name);
  struct stat status {};
  // A name that leads nowhere yet is created; one that cannot be looked at fails the open.
  if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    fail(ErrorNumber::PATH_ACCESS, notRegular);
  }
  // Not blocking: a FIFO put there meanwhile would wait for a partner.
  FileHandle file = openNative(name, O_RDWR | O_CREAT | O_NONBLOCK, FileUse::OPEN_PACKET, location);
  if (::fstat(file.fd(), &status) != 0) failWithErrno(errno, FileUse::OTHER, location);
  if (!S_ISREG(status.st_mode)) fail(ErrorNumber::PATH_ACCESS, notRegular);
  const int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    failWithErrno(errno, FileUse::OTHER, location);
  }
  return file;
}

void lockExclusive(const FileHandle& file, Location location, std::chrono::milliseconds patience,
                   const std::function<void()>& waitingLong) {
  if (::flock(file.fd(), LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK && errno != EINTR) failWithErrno(errno, FileUse::OTHER, location);
  std::optional<WaitAlarm> alarm;
  alarm.emplace(patience);
  while (::flock(file.fd(), LOCK_EX) != 0) {
    if (errno != EINTR) failWithErrno(errno, FileUse::OTHER, location);
    if (alarm && alarm->rang()) {
      alarm.reset();
      waitingLong();
    }
  }
}

bool nameLeadsTo(std::string_view cp437Name, const FileHandle& file, Location location) {
  struct stat named {};
  if (::stat(nativeFileName(cp437Name).c_str(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    failWithErrno(errno, FileUse::OTHER, location);
  }
  struct stat open {};
  if (::fstat(file.fd(), &open) != 0) failWithErrno(errno, FileUse::OTHER, location);
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

std::uint64_t fileSize(const FileHandle& file, Location location) {
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) failWithErrno(errno, FileUse::OTHER, location);
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::uint64_t> regularFileSize(const FileHandle& file, Location location) {
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) failWithErrno(errno, FileUse::OTHER, location);
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

bool sameFile(const FileHandle& a, const FileHandle& b, Location location) {
  struct stat first {};
  struct stat second {};
  if (::fstat(a.fd(), &first) != 0 || ::fstat(b.fd(), &second) != 0) {
    failWithErrno(errno, FileUse::OTHER, location);
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::size_t readSome(const FileHandle& file, char* buffer, std::size_t count, Location location) {
  for (;;) {
    const ssize_t got = systemCalls().read(file.fd(), buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) failWithErrno(errno, FileUse::READ, location);
  }
}

std::size_t readAt(const FileHandle& file, std::uint64_t offset, char* buffer, std::size_t count,
                   Location location) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(file.fd(), buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      failWithErrno(errno, FileUse::READ, location);
    }
  }
  return done;
}

std::optional<ErrorNumber> writeOrCutBack(int fd, std::uint64_t offset, std::string_view bytes,
                                          std::span<const std::size_t> messageEnds) {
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
    for (const std::size_t end : messageEnds) {
      if (end <= done) kept = end;
    }
    // What landed of a message in part is taken back; a file that cannot be cut (a device) has
    // nothing to take back.
    systemCalls().ftruncate(fd, static_cast<off_t>(offset + kept));
    return number;
  }
  return std::nullopt;
}

void writeWhole(const FileHandle& file, std::uint64_t offset, std::string_view bytes,
                Location location) {
  const std::size_t end[] = {bytes.size()};
  const std::optional<ErrorNumber> failure = writeOrCutBack(file.fd(), offset, bytes, end);
  if (failure) fail(*failure, location);
}

void closeFile(FileHandle& file, Location location) {
  if (!file.isOpen()) return;
  // The descriptor is gone after close whatever it returns, so it is never closed twice.
  if (systemCalls().close(file.release()) != 0 && errno != EINTR) {
    failWithErrno(errno, FileUse::OTHER, location);
  }
}

}  // namespace tolbrix
