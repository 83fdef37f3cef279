/*
 * Makes system calls directly, restarting lock, write and sync calls that a signal interrupts. The
 * functions share no state: opening and creating hand out a FileHandle that owns the descriptor,
 * which locking, writing and syncing borrow. To replace a file so that a crash leaves the old or
 * the new one, a caller creates a new file, writes it, syncs it, renames it, then syncs the
 * folder.
 */
#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tolbrix {
namespace {

[[noreturn]] void failWithErrno(int error) {
  throw std::system_error(error, std::generic_category());
}

[[noreturn]] void failWithErrno() {
  failWithErrno(errno);
}

constexpr mode_t ORDINARY_FILE_MODE = 0666;  // less the umask, as for any new file

}  // namespace

EntryKind kindOfEntry(const std::string& name) {
  struct stat status {};
  // lstat stops at the link itself, so a link that leads nowhere is LINK, not MISSING.
  if (::lstat(name.c_str(), &status) != 0) {
    if (errno == ENOENT) return EntryKind::MISSING;
    failWithErrno();
  }
  if (S_ISREG(status.st_mode)) return EntryKind::REGULAR;
  if (S_ISDIR(status.st_mode)) return EntryKind::FOLDER;
  if (S_ISLNK(status.st_mode)) return EntryKind::LINK;
  return EntryKind::OTHER;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) failWithErrno();
  std::vector<std::string> names;
  // readdir returns null both at the end and on a failure; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Kept now, because closedir may change errno.
  const int error = errno;
  ::closedir(listing);
  if (error != 0) failWithErrno(error);
  return names;
}

FileHandle openFolder(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWithErrno();
  return FileHandle(fd);
}

void waitForExclusiveLock(const FileHandle& file) {
  while (::flock(file.fd(), LOCK_EX) != 0) {
    if (errno != EINTR) failWithErrno();
  }
}

bool nameLeadsTo(const std::string& name, const FileHandle& file) {
  struct stat named {};
  struct stat open {};
  if (::fstat(file.fd(), &open) != 0) failWithErrno();
  if (::stat(name.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    failWithErrno();
  }
  // Inode numbers are unique only within one device, so both must match.
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

FileHandle createNewFile(const std::string& name) {
  const int fd =
      ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ORDINARY_FILE_MODE);
  if (fd < 0) failWithErrno();
  return FileHandle(fd);
}

void writeAllAt(const FileHandle& file, std::uint64_t offset, std::string_view bytes) {
  // pwrite may take only part: if 6 of 10 bytes at offset 100 are taken, the next turn writes 4 at
  // 106.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::pwrite(file.fd(), bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written == 0) {
      failWithErrno(ENOSPC);  // a write that takes nothing and names no reason: no room
    } else if (errno != EINTR) {
      failWithErrno();
    }
  }
}

void syncToDisk(const FileHandle& file) {
  while (::fsync(file.fd()) != 0) {
    if (errno != EINTR) failWithErrno();
  }
}

void renameWithoutReplacing(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, so no other process can take the name in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    failWithErrno();
  }
}

void renameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) failWithErrno();
}

void removeEntry(const std::string& name) {
  if (::unlink(name.c_str()) != 0) failWithErrno();
}

}  // namespace tolbrix
