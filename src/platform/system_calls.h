// Every system call that the programs make about files and processes, in one table that tests
// can change call by call (a full disk, a media fault, a short write, no process to spare), and
// the calls above it that retry an interrupted call and give back the errno of a failure.
// Nothing outside this file calls the system about a file or a process directly; the two
// facades above it turn a failure into the failure of their program.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolbrix {

struct SystemCalls {
  int (*open)(const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*flock)(int fd, int operation);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* name, struct stat* status);
  int (*lstat)(const char* name, struct stat* status);
  int (*getFlags)(int fd);             // fcntl F_GETFL
  int (*setFlags)(int fd, int flags);  // fcntl F_SETFL
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  int (*unlink)(const char* name);
  DIR* (*opendir)(const char* name);
  dirent* (*readdir)(DIR* folder);
  int (*closedir)(DIR* folder);
  // clone(2) as the C library gives it, without the thread's arguments: `child` runs on the
  // stack whose top is given, and its return value is its exit status.
  pid_t (*clone)(int (*child)(void* argument), void* stackTop, int flags, void* argument);
  pid_t (*waitpid)(pid_t child, int* status, int options);
  int (*setpgid)(pid_t process, pid_t group);
};
SystemCalls& systemCalls();

// Less the umask, as for any new file.
inline constexpr mode_t ORDINARY_FILE_MODE = 0666;

// The pieces that a file is read in: a read costs little next to the bytes it brings, and a
// piece still stays in the processor's caches while it is looked at.
inline constexpr std::size_t READ_PIECE_BYTES = std::size_t{64} * 1024;

namespace posix {

// What a call gave: its value, or the errno of its failure.
template <typename Value>
struct Result {
  Value value{};
  int error = 0;  // 0 when the call succeeded

  bool failed() const { return error != 0; }
};

// The errno of a failure, or 0.
using Status = int;

// The descriptor, or -1 with the errno.
Result<int> open(const std::string& name, int flags);
// The descriptor is gone after close whatever it gives, so it is never closed twice; an
// interrupted close counts as done.
Status close(int fd);
Result<std::size_t> read(int fd, char* buffer, std::size_t count);
// The file's position at `offset`, for read to read on from there.
Status seekTo(int fd, std::uint64_t offset);
// Up to `count` bytes at `offset`, in one call; 0 only at the end of the file.
Result<std::size_t> readAt(int fd, std::uint64_t offset, char* buffer, std::size_t count);
// The `count` bytes at `offset`, going on after a read that gives only some; fewer only where
// the file ends. The value of a failure is what was read before it.
Result<std::size_t> readAllAt(int fd, std::uint64_t offset, char* buffer, std::size_t count);
// Writes all the bytes at `offset`, going on after a write that takes only some. The value is the
// number of bytes that landed, which is less than all only when the error tells why; a write
// that takes nothing and names no reason is a full disk (ENOSPC).
Result<std::size_t> writeAllAt(int fd, std::uint64_t offset, std::string_view bytes);
// Writes all the bytes at the file's position, as writeAllAt does (a pipe, a terminal).
Result<std::size_t> writeAll(int fd, std::string_view bytes);
Status truncate(int fd, std::uint64_t length);
// The file's data, or the folder's entries, reach the disk before it returns.
Status sync(int fd);
Result<int> fileFlags(int fd);
Status setFileFlags(int fd, int flags);

Result<struct stat> statusOf(int fd);
enum class Links { FOLLOWED, NOT_FOLLOWED };
Result<struct stat> statusOf(const std::string& name, Links links);
// True when both describe the same file, whatever names and links led to it.
bool sameFile(const struct stat& a, const struct stat& b);
// True while the name, links followed, leads to the open file: false once it has been renamed,
// removed or replaced, or when the name leads nowhere (nor does a folder on its way).
Result<bool> nameLeadsTo(const std::string& name, int fd);

enum class Lock { SHARED, EXCLUSIVE };
// Waits for the lock. When another holds it for longer than `patience`, calls `waitingLong`
// once and goes on waiting.
Status waitForLock(int fd, Lock lock, std::chrono::milliseconds patience,
                   const std::function<void()>& waitingLong);

enum class Replacing { ALLOWED, REFUSED };
// Renames in one step; with REFUSED it fails with EEXIST rather than replace what `to` names.
Status rename(const std::string& from, const std::string& to, Replacing replacing);
Status unlink(const std::string& name);
// The names in the folder, "." and ".." left out, in no given order.
Result<std::vector<std::string>> folderEntries(const std::string& folder);

// Waits for the child to end and gives its status as waitpid tells it.
Result<int> waitForChild(pid_t child);
// Runs `child` in a process that shares this one's memory, on the stack of `stackBytes` at
// `stack`, while this one waits, as posix_spawn starts its child: no page of the run is copied,
// and the child starts on the processors that the run may use. Gives the child's pid, to be
// waited for, once the child has ended, or -1 with the errno. The child shares the memory but
// not the descriptors' table, so it may only make system calls: it must not allocate, throw or
// touch what the run is in the middle of.
Result<pid_t> runWaitedChild(int (*child)(void* argument), void* argument, char* stack,
                             std::size_t stackBytes);
// Keeps this process, and a child it starts, on the processor it runs on for as long as it
// lives, and gives the process its processors back at its end; where the pin fails, nothing
// changes. A waited child pinned so finds what the run just built in that processor's caches,
// and the run, held there until the child is gone, is not moved away from them meanwhile.
class ThisProcessorOnly {
 public:
  ThisProcessorOnly();
  ~ThisProcessorOnly();
  ThisProcessorOnly(const ThisProcessorOnly&) = delete;
  ThisProcessorOnly& operator=(const ThisProcessorOnly&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// Leaves the process group for a group of its own: a signal to the run's group, or the hangup
// of a closed terminal (which goes to the foreground group), no longer reaches this process.
// Unlike a session of its own it creates no scheduler group, which costs an allocation on
// every processor.
void leaveProcessGroup();

}  // namespace posix
}  // namespace tolbrix
