/*
 * Turns the results of the posix calls into plain values or into a std::system_error that names
 * the file and the action. Results that carry a value mostly go through valueOf and bare error
 * numbers through check, and both end in cannot. NamedFile and Folder pair a descriptor with a
 * name: kind, size and stamp ask the descriptor, so they still describe the opened file after its
 * name has moved on. replaceFile joins the pieces into one sequence of create, fill, sync, rename
 * and folder sync.
 */
#include "platform/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "platform/open_locked.h"

namespace tolbrix {
namespace {

// "cannot read OURBBS.MSG", said only once the call has failed.
[[noreturn]] void cannot(int error, std::string_view verb, std::string_view what) {
  throw std::system_error(error, std::generic_category(),
                          "cannot " + std::string(verb) + " " + std::string(what));
}

// Throws unless the call succeeded.
void check(posix::Status error, std::string_view verb, std::string_view what) {
  if (error != 0) cannot(error, verb, what);
}

template <typename Value>
Value valueOf(const posix::Result<Value>& result, std::string_view verb, std::string_view what) {
  if (result.failed()) cannot(result.error, verb, what);
  return result.value;
}

// Has no case for a symbolic link, because its callers pass the mode of an open file or of a name
// with links followed.
FileKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::REGULAR;
  if (S_ISDIR(mode)) return FileKind::FOLDER;
  return FileKind::OTHER;
}

FileStamp stampOfStatus(const struct stat& status) {
  // The values are matched to the fields of FileStamp by position, so a change of order there must
  // be made here too.
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec};
}

std::string ofFolder(const std::string& name) {
  return "the folder " + name;
}

}  // namespace

// A missing name, or a link that leads nowhere, throws here, whereas kindOfEntry answers MISSING
// or LINK.
FileKind kindOfFile(const std::string& name) {
  return kindOfMode(valueOf(posix::statusOf(name, posix::Links::FOLLOWED), "read", name).st_mode);
}

EntryKind kindOfEntry(const std::string& name) {
  const posix::Result<struct stat> status = posix::statusOf(name, posix::Links::NOT_FOLLOWED);
  // Tested before valueOf, which would throw for it; other errors, such as a refused folder, still
  // throw.
  if (status.error == ENOENT) return EntryKind::MISSING;
  const mode_t mode = valueOf(status, "read", name).st_mode;
  if (S_ISREG(mode)) return EntryKind::REGULAR;
  if (S_ISDIR(mode)) return EntryKind::FOLDER;
  if (S_ISLNK(mode)) return EntryKind::LINK;
  return EntryKind::OTHER;
}

// For a symbolic link this is the stamp of the link itself, so it differs from NamedFile::stamp of
// a file opened through that link.
std::optional<FileStamp> stampOf(const std::string& name) {
  const posix::Result<struct stat> status = posix::statusOf(name, posix::Links::NOT_FOLLOWED);
  if (status.error == ENOENT) return std::nullopt;
  return stampOfStatus(valueOf(status, "read", name));
}

NamedFile NamedFile::openToRead(std::string name) {
  // O_NONBLOCK only matters for what is not a regular file, where it keeps the open from
  // waiting; reads of a regular file never wait either way.
  const int fd = valueOf(posix::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY), "read", name);
  // The name is moved only now, since a failed open still needs it for the message.
  return NamedFile(FileHandle(fd), std::move(name));
}

NamedFile NamedFile::createNew(std::string name) {
  const int fd = valueOf(posix::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW), "create", name);
  return NamedFile(FileHandle(fd), std::move(name));
}

FileKind NamedFile::kind() const {
  return kindOfMode(valueOf(posix::statusOf(file_.fd()), "read", name_).st_mode);
}

std::uint64_t NamedFile::size() const {
  return static_cast<std::uint64_t>(valueOf(posix::statusOf(file_.fd()), "read", name_).st_size);
}

FileStamp NamedFile::stamp() const {
  return stampOfStatus(valueOf(posix::statusOf(file_.fd()), "read", name_));
}

bool NamedFile::stillNamed() const {
  return valueOf(posix::nameLeadsTo(name_, file_.fd()), "read", name_);
}

bool NamedFile::sameFileAs(const NamedFile& other) const {
  return posix::sameFile(valueOf(posix::statusOf(file_.fd()), "read", name_),
                         valueOf(posix::statusOf(other.file_.fd()), "read", other.name_));
}

void NamedFile::lock(posix::Lock lock, const std::function<void()>& waitingLong) const {
  check(posix::waitForLock(file_.fd(), lock, LOCK_PATIENCE, waitingLong), "lock", name_);
}

std::size_t NamedFile::readAt(std::uint64_t offset, char* buffer, std::size_t count) const {
  return valueOf(posix::readAt(file_.fd(), offset, buffer, count), "read", name_);
}

// With 10 bytes in the file, 8 asked for at offset 6 give 4.
std::size_t NamedFile::readFully(std::uint64_t offset, char* buffer, std::size_t count) const {
  return valueOf(posix::readAllAt(file_.fd(), offset, buffer, count), "read", name_);
}

void NamedFile::writeAt(std::uint64_t offset, std::string_view bytes) const {
  check(posix::writeAllAt(file_.fd(), offset, bytes).error, "write", name_);
}

void NamedFile::sync() const {
  check(posix::sync(file_.fd()), "write", name_);
}

Folder Folder::open(std::string name) {
  const int fd = valueOf(posix::open(name, O_RDONLY | O_DIRECTORY), "open", ofFolder(name));
  return Folder(FileHandle(fd), std::move(name));
}

void Folder::lock(const std::function<void()>& waitingLong) const {
  check(posix::waitForLock(file_.fd(), posix::Lock::EXCLUSIVE, LOCK_PATIENCE, waitingLong), "lock",
        ofFolder(name_));
}

std::vector<std::string> Folder::entries() const {
  return valueOf(posix::folderEntries(name_), "read", ofFolder(name_));
}

void Folder::sync() const {
  check(posix::sync(file_.fd()), "sync", ofFolder(name_));
}

void renameReplacing(const std::string& from, const std::string& to) {
  check(posix::rename(from, to, posix::Replacing::ALLOWED), "rename", from + " to " + to);
}

void renameWithoutReplacing(const std::string& from, const std::string& to) {
  check(posix::rename(from, to, posix::Replacing::REFUSED), "rename", from + " to " + to);
}

void removeEntry(const std::string& name) {
  check(posix::unlink(name), "remove", name);
}

void replaceFile(const Folder& folder, const std::string& name, const std::string& temporary,
                 const std::function<void(const NamedFile&)>& write,
                 const std::function<void()>& beforeRename, const std::function<void()>& renamed) {
  // Links are not followed, so a leftover link is removed itself and its target stays.
  if (kindOfEntry(temporary) != EntryKind::MISSING) removeEntry(temporary);
  {
    // Stands outside the try: when creation fails, whatever holds the temporary name is not this
    // call's to remove.
    const NamedFile file = NamedFile::createNew(temporary);
    try {
      write(file);
      // Must come before the rename, or a crash could leave the name leading to a file whose data
      // never reached the disk.
      file.sync();
      if (beforeRename) beforeRename();
      // Last in the try, so the cleanup below cannot run once the new file is in place.
      renameReplacing(temporary, name);
    } catch (...) {
      try {
        removeEntry(temporary);
      } catch (const std::system_error&) {
        // The next run that writes the file removes it.
      }
      // Passes on the first failure, not one from the removal.
      throw;
    }
  }
  // An exception from here skips the folder sync, and the new file stays in place.
  if (renamed) renamed();
  folder.sync();
}

}  // namespace tolbrix
