#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/cp437.h"
#include "platform/system_calls.h"

namespace tolbrix {
namespace {

[[noreturn]] void fail(ErrorNumber number, Location location) {
  throw RunError{number, location};
}

[[noreturn]] void failWithErrno(int error, FileUse use, Location location) {
  fail(errorFor(error, use), location);
}

struct stat statusOf(const FileHandle& file, Location location) {
  const posix::Result<struct stat> status = posix::statusOf(file.fd());
  if (status.failed()) failWithErrno(status.error, FileUse::OTHER, location);
  return status.value;
}

bool entryExists(const std::string& name) {
  return !posix::statusOf(name, posix::Links::NOT_FOLLOWED).failed();
}

std::string joinPath(const std::string& folder, const std::string& entry) {
  if (folder.empty()) return entry;
  if (folder.back() == '/') return folder + entry;
  return folder + "/" + entry;
}

// The entry of `folder` whose name equals `part` but for letter case. A name that holds a
// character without a code page 437 form matches nothing: a "?" of the command line stands for
// itself, not for such a character.
std::optional<std::string> blindMatch(const std::string& folder, const std::string& part,
                                      FileUse use, Location location) {
  const posix::Result<std::vector<std::string>> names =
      posix::folderEntries(folder.empty() ? "." : folder);
  // A folder that cannot be read is no empty folder: a name taken as missing there could make
  // a second packet file beside the first, of another letter case.
  // The read of a folder takes memory for its entries, and a run that cannot have it fails as
  // any run short of memory does, wherever the memory was wanted.
  if (names.failed()) {
    failWithErrno(names.error, use, names.error == ENOMEM ? Location::MEMORY : location);
  }
  return sameButForCase(names.value, part);
}

std::string parentFolder(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

bool folderExists(const std::string& name) {
  const posix::Result<struct stat> status = posix::statusOf(name, posix::Links::FOLLOWED);
  return !status.failed() && S_ISDIR(status.value.st_mode);
}

FileHandle openNative(const std::string& name, int flags, FileUse use, Location location) {
  const posix::Result<int> fd = posix::open(name, flags | O_NOCTTY);
  if (!fd.failed()) return FileHandle(fd.value);
  // A missing list file and a missing folder both say ENOENT; only the folder tells them apart.
  if (fd.error == ENOENT && !folderExists(parentFolder(name)))
    fail(ErrorNumber::PATH_NOT_FOUND, location);
  failWithErrno(fd.error, use, location);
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

std::optional<std::string> sameButForCase(const std::vector<std::string>& entries,
                                          std::string_view name) {
  const std::string wanted = caseBlind(name);
  std::optional<std::string> best;
  for (const std::string& entry : entries) {
    if (caseBlind(entry) == wanted && (!best || entry < *best)) best = entry;
  }
  return best;
}

std::string nativeFileName(std::string_view cp437Name, FileUse use, Location location) {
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
      const std::optional<std::string> match = blindMatch(resolved, part, use, location);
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
  return openNative(nativeFileName(cp437Name, FileUse::OPEN_LIST, location), O_RDONLY,
                    FileUse::OPEN_LIST, location);
}

FileHandle openForUpdate(std::string_view cp437Name, Location location, Location notRegular) {
  const std::string name = nativeFileName(cp437Name, FileUse::OPEN_PACKET, location);
  // A name that leads nowhere yet is created; one that cannot be looked at fails the open.
  const posix::Result<struct stat> named = posix::statusOf(name, posix::Links::FOLLOWED);
  if (!named.failed() && !S_ISREG(named.value.st_mode) && !S_ISDIR(named.value.st_mode)) {
    fail(ErrorNumber::PATH_ACCESS, notRegular);
  }
  // Not blocking: a FIFO put there meanwhile would wait for a partner.
  FileHandle file = openNative(name, O_RDWR | O_CREAT | O_NONBLOCK, FileUse::OPEN_PACKET, location);
  if (!S_ISREG(statusOf(file, location).st_mode)) fail(ErrorNumber::PATH_ACCESS, notRegular);
  const posix::Result<int> flags = posix::fileFlags(file.fd());
  if (flags.failed()) failWithErrno(flags.error, FileUse::OTHER, location);
  if (const int error = posix::setFileFlags(file.fd(), flags.value & ~O_NONBLOCK)) {
    failWithErrno(error, FileUse::OTHER, location);
  }
  return file;
}

void lockExclusive(const FileHandle& file, Location location, std::chrono::milliseconds patience,
                   const std::function<void()>& waitingLong) {
  if (const int error =
          posix::waitForLock(file.fd(), posix::Lock::EXCLUSIVE, patience, waitingLong)) {
    failWithErrno(error, FileUse::OTHER, location);
  }
}

bool nameLeadsTo(std::string_view cp437Name, const FileHandle& file, Location location) {
  const posix::Result<bool> leads =
      posix::nameLeadsTo(nativeFileName(cp437Name, FileUse::OTHER, location), file.fd());
  if (leads.failed()) failWithErrno(leads.error, FileUse::OTHER, location);
  return leads.value;
}

std::uint64_t fileSize(const FileHandle& file, Location location) {
  return static_cast<std::uint64_t>(statusOf(file, location).st_size);
}

std::optional<std::uint64_t> regularFileSize(const FileHandle& file, Location location) {
  const struct stat status = statusOf(file, location);
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

bool sameFile(const FileHandle& a, const FileHandle& b, Location location) {
  return posix::sameFile(statusOf(a, location), statusOf(b, location));
}

std::size_t readSome(const FileHandle& file, char* buffer, std::size_t count, Location location) {
  const posix::Result<std::size_t> got = posix::read(file.fd(), buffer, count);
  if (got.failed()) failWithErrno(got.error, FileUse::READ, location);
  return got.value;
}

void readFrom(const FileHandle& file, std::uint64_t offset, Location location) {
  if (const int error = posix::seekTo(file.fd(), offset)) {
    failWithErrno(error, FileUse::READ, location);
  }
}

std::size_t readAt(const FileHandle& file, std::uint64_t offset, char* buffer, std::size_t count,
                   Location location) {
  const posix::Result<std::size_t> got = posix::readAllAt(file.fd(), offset, buffer, count);
  if (got.failed()) failWithErrno(got.error, FileUse::READ, location);
  return got.value;
}

void writeWhole(const FileHandle& file, std::uint64_t offset, std::string_view bytes,
                Location location) {
  const posix::Result<std::size_t> written = posix::writeAllAt(file.fd(), offset, bytes);
  if (!written.failed()) return;
  // What landed of it is taken back; a file that cannot be cut (a device) has nothing to take
  // back.
  posix::truncate(file.fd(), offset);
  failWithErrno(written.error, FileUse::WRITE, location);
}

void closeFile(FileHandle& file, Location location) {
  if (!file.isOpen()) return;
  if (const int error = posix::close(file.release())) {
    failWithErrno(error, FileUse::OTHER, location);
  }
}

}  // namespace tolbrix
