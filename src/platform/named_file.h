// The files of tolbrix-check and tolbrix-pack. Every call that fails throws std::system_error
// with its errno and what was being done, the file named: "cannot read OURBBS.MSG: Permission
// denied". Files that are only read are opened so that opening them can neither hang nor steer
// a device: a FIFO does not wait for a writer, a terminal does not become the controlling one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "platform/system_calls.h"

namespace tolbrix {

// What a name leads to, symbolic links followed.
enum class FileKind { REGULAR, FOLDER, OTHER };
FileKind kindOfFile(const std::string& name);

// What a name is, the name itself, symbolic links not followed.
enum class EntryKind { MISSING, REGULAR, FOLDER, LINK, OTHER };
EntryKind kindOfEntry(const std::string& name);

// What tells a file from another, and from itself once it was written: the device and the
// inode, the size and the time of the last write.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of what the name is, a symbolic link not followed; nothing when it names nothing.
std::optional<FileStamp> stampOf(const std::string& name);

// An open file with the name that its failures give.
class NamedFile {
 public:
  static NamedFile openToRead(std::string name);
  // A new, empty file for reading and writing; fails with EEXIST when the name is taken, a
  // symbolic link included.
  static NamedFile createNew(std::string name);

  const std::string& name() const { return name_; }
  const FileHandle& handle() const { return file_; }
  FileHandle& handle() { return file_; }
  // The file is known by another name from now on: it was renamed.
  void renamedTo(std::string name) { name_ = std::move(name); }

  FileKind kind() const;
  std::uint64_t size() const;
  FileStamp stamp() const;
  // True while the name leads to the open file, whatever links lead there: false once the file
  // has been renamed, removed or replaced, or when the name leads nowhere.
  bool stillNamed() const;
  // True when both are one file (the same device and inode), whatever names led to them.
  bool sameFileAs(const NamedFile& other) const;
  // Waits for the lock. When another holds it longer than LOCK_PATIENCE, calls `waitingLong`
  // once (unless it is empty) and goes on waiting.
  void lock(posix::Lock lock, const std::function<void()>& waitingLong) const;
  // Up to `count` bytes at `offset`; 0 only at the end of the file.
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) const;
  // The `count` bytes at `offset`, fewer only where the file ends first.
  std::size_t readFully(std::uint64_t offset, char* buffer, std::size_t count) const;
  // All the bytes at `offset`.
  void writeAt(std::uint64_t offset, std::string_view bytes) const;
  // The bytes written reach the disk before it returns: the last step of writing the file.
  void sync() const;

 private:
  NamedFile(FileHandle file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

  FileHandle file_;
  std::string name_;
};

// A folder, open so that it can be locked and its changes synced.
class Folder {
 public:
  static Folder open(std::string name);

  const std::string& name() const { return name_; }
  // Waits until no other process holds a lock on the folder, then holds it alone. When another
  // holds it longer than LOCK_PATIENCE, calls `waitingLong` once (unless it is empty) and goes
  // on waiting.
  void lock(const std::function<void()>& waitingLong) const;
  // The names in the folder, "." and ".." left out, in no given order.
  std::vector<std::string> entries() const;
  // Its entries as they are now (new names, renames, removals) reach the disk.
  void sync() const;

 private:
  Folder(FileHandle file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

  FileHandle file_;
  std::string name_;
};

// Renames in one step, replacing what `to` named: a reader finds the old file or the new one
// there, never neither.
void renameReplacing(const std::string& from, const std::string& to);
// Renames, and fails with EEXIST rather than replace what `to` names.
void renameWithoutReplacing(const std::string& from, const std::string& to);
void removeEntry(const std::string& name);

// Puts a new file in the place of `name` so that a reader, and a run killed at any step, finds
// the old file or the new one whole there, never a part: a new file under `temporary` (what a
// killed run left under that name goes first), filled by `write`, synced, renamed over `name`,
// the folder synced. `beforeRename` runs just before the rename and throws to keep `name` as it
// is; `renamed` runs once the new file is in place, before the folder is synced, so that a
// failure of that sync is known to come after the rename. A failure before the rename removes
// the new file, and what `name` led to stays as it was.
void replaceFile(const Folder& folder, const std::string& name, const std::string& temporary,
                 const std::function<void(const NamedFile&)>& write,
                 const std::function<void()>& beforeRename = {},
                 const std::function<void()>& renamed = {});

}  // namespace tolbrix
