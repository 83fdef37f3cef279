/*
 * Fills one table with the C library's calls and builds on it functions that turn a return of -1
 * and errno into a Result or a Status. The posix functions on files and child processes fetch
 * their call from the table each time, so an entry that is changed takes effect from the next use
 * on; the pinning to a processor goes to the C library directly. Calls that may be cut short by a
 * signal go through one retry loop, except the wait for a lock, which needs the interruption.
 * errno is read before any other call can overwrite it.
 */
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/signals.h"

namespace tolbrix {
namespace {

// open is variadic in the C library, so its own address does not fit the table's pointer with
// three fixed parameters; fcntl and clone are wrapped for the same reason.
int openCall(const char* name, int flags, mode_t mode) {
  return ::open(name, flags, mode);
}

int getFlagsCall(int fd) {
  return ::fcntl(fd, F_GETFL);
}

int setFlagsCall(int fd, int flags) {
  return ::fcntl(fd, F_SETFL, flags);
}

int renameCall(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return ::renameat2(fromFolder, from, toFolder, to, flags);
}

pid_t cloneCall(int (*child)(void*), void* stackTop, int flags, void* argument) {
  return ::clone(child, stackTop, flags, argument);
}

// The call again for as long as a signal interrupts it.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    const auto result = call();
    // errno means something only after a negative result, so a result of 0 or more returns without
    // a look at it.
    if (result >= 0 || errno != EINTR) return result;
  }
}

template <typename Value>
posix::Result<Value> failedWith(int error) {
  return {Value{}, error};
}

int lockOperation(posix::Lock lock) {
  switch (lock) {
    case posix::Lock::SHARED:
      return LOCK_SH;
    case posix::Lock::EXCLUSIVE:
      return LOCK_EX;
  }
  return LOCK_EX;
}

}  // namespace

SystemCalls& systemCalls() {
  // The entries are matched to the members of SystemCalls by position, so both lists must keep the
  // same order.
  static SystemCalls calls{
      openCall,  ::close,      ::read,       ::write,   ::pread,    ::pwrite,
      ::lseek,   ::ftruncate,  ::fsync,      ::flock,   ::fstat,    ::stat,
      ::lstat,   getFlagsCall, setFlagsCall, ::rename,  renameCall, ::unlink,
      ::opendir, ::readdir,    ::closedir,   cloneCall, ::waitpid,  ::setpgid,
  };
  return calls;
}

namespace posix {

Result<int> open(const std::string& name, int flags) {
  // The mode counts only when `flags` ask for a file to be created. O_CLOEXEC keeps the descriptor
  // out of any program that is started later.
  const int fd = retried(
      [&] { return systemCalls().open(name.c_str(), flags | O_CLOEXEC, ORDINARY_FILE_MODE); });
  if (fd < 0) return {-1, errno};
  return {fd};
}

Status close(int fd) {
  if (systemCalls().close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

Result<std::size_t> read(int fd, char* buffer, std::size_t count) {
  const ssize_t got = retried([&] { return systemCalls().read(fd, buffer, count); });
  if (got < 0) return failedWith<std::size_t>(errno);
  return {static_cast<std::size_t>(got)};
}

Status seekTo(int fd, std::uint64_t offset) {
  return systemCalls().lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

Result<std::size_t> readAt(int fd, std::uint64_t offset, char* buffer, std::size_t count) {
  const ssize_t got =
      retried([&] { return systemCalls().pread(fd, buffer, count, static_cast<off_t>(offset)); });
  if (got < 0) return failedWith<std::size_t>(errno);
  return {static_cast<std::size_t>(got)};
}

// If 100 bytes are wanted and the first read gives 60, the next asks for 40 at offset + 60; should
// that give 0, the result is 60 without an error, so a caller must compare the value with `count`.
Result<std::size_t> readAllAt(int fd, std::uint64_t offset, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const Result<std::size_t> got = readAt(fd, offset + done, buffer + done, count - done);
    if (got.failed()) return {done, got.error};
    if (got.value == 0) break;
    done += got.value;
  }
  return {done};
}

Result<std::size_t> writeAllAt(int fd, std::uint64_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = retried([&] {
      return systemCalls().pwrite(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
    });
    // With 5 of 8 bytes landed before the failure, the value is 5, which tells the caller how far
    // the file was changed.
    if (written < 0) return {done, errno};
    if (written == 0) return {done, ENOSPC};
    done += static_cast<std::size_t>(written);
  }
  return {done};
}

Result<std::size_t> writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        retried([&] { return systemCalls().write(fd, bytes.data() + done, bytes.size() - done); });
    if (written < 0) return {done, errno};
    // Without this a write that keeps taking nothing would loop forever.
    if (written == 0) return {done, ENOSPC};
    done += static_cast<std::size_t>(written);
  }
  return {done};
}

Status truncate(int fd, std::uint64_t length) {
  if (retried([&] { return systemCalls().ftruncate(fd, static_cast<off_t>(length)); }) != 0) {
    return errno;
  }
  return 0;
}

Status sync(int fd) {
  return retried([&] { return systemCalls().fsync(fd); }) == 0 ? 0 : errno;
}

Result<int> fileFlags(int fd) {
  const int flags = systemCalls().getFlags(fd);
  if (flags < 0) return failedWith<int>(errno);
  return {flags};
}

Status setFileFlags(int fd, int flags) {
  return systemCalls().setFlags(fd, flags) == 0 ? 0 : errno;
}

Result<struct stat> statusOf(int fd) {
  Result<struct stat> status;
  if (systemCalls().fstat(fd, &status.value) != 0) status.error = errno;
  return status;
}

Result<struct stat> statusOf(const std::string& name, Links links) {
  Result<struct stat> status;
  const auto call = links == Links::FOLLOWED ? systemCalls().stat : systemCalls().lstat;
  if (call(name.c_str(), &status.value) != 0) status.error = errno;
  return status;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  // An inode number is unique only within its device, so both must agree.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<bool> nameLeadsTo(const std::string& name, int fd) {
  const Result<struct stat> open = statusOf(fd);
  if (open.failed()) return failedWith<bool>(open.error);
  const Result<struct stat> named = statusOf(name, Links::FOLLOWED);
  // A name that leads nowhere is an answer here, not a failure; other errors, such as a folder
  // that may not be searched, leave the question open and are passed on.
  if (named.error == ENOENT || named.error == ENOTDIR) return {false};
  if (named.failed()) return failedWith<bool>(named.error);
  return {sameFile(named.value, open.value)};
}

Status waitForLock(int fd, Lock lock, std::chrono::milliseconds patience,
                   const std::function<void()>& waitingLong) {
  const int operation = lockOperation(lock);
  // Tried first without waiting, so that a free lock costs no timer and no change of the SIGALRM
  // handler.
  if (systemCalls().flock(fd, operation | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK && errno != EINTR) return errno;
  // The alarm ends the wait with EINTR once the patience is used up, so that the waiting can be
  // told, and the wait goes on.
  std::optional<WaitAlarm> alarm;
  if (waitingLong) alarm.emplace(patience);
  // Not through retried, which would swallow the EINTR that the alarm causes. Since the alarm
  // rings again each period, a ring that comes just before flock starts to wait only delays the
  // notice by one period.
  while (systemCalls().flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
    if (alarm && alarm->rang()) {
      // Gone before the callback runs, so that the timer does not interrupt it; the empty optional
      // also keeps the callback from being called twice.
      alarm.reset();
      waitingLong();
    }
  }
  return 0;
}

Status rename(const std::string& from, const std::string& to, Replacing replacing) {
  switch (replacing) {
    case Replacing::ALLOWED:
      return systemCalls().rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    case Replacing::REFUSED:
      return systemCalls().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                     RENAME_NOREPLACE) == 0
                 ? 0
                 : errno;
  }
  return EINVAL;
}

Status unlink(const std::string& name) {
  return systemCalls().unlink(name.c_str()) == 0 ? 0 : errno;
}

Result<std::vector<std::string>> folderEntries(const std::string& folder) {
  DIR* listing = systemCalls().opendir(folder.c_str());
  if (listing == nullptr) return failedWith<std::vector<std::string>>(errno);
  Result<std::vector<std::string>> names;
  // readdir gives null both at the end and on a failure, and only errno tells them apart, so it is
  // cleared before each call; storing a name may have set it in between.
  errno = 0;
  while (const dirent* entry = systemCalls().readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.value.emplace_back(name);
    errno = 0;
  }
  // Taken before closedir, which may change errno. After a failure midway, the names read so far
  // stay in the value beside the error.
  names.error = errno;
  systemCalls().closedir(listing);
  return names;
}

Result<int> waitForChild(pid_t child) {
  int status = 0;
  if (retried([&] { return systemCalls().waitpid(child, &status, 0); }) < 0) {
    return failedWith<int>(errno);
  }
  // This is the raw status, to be taken apart with WIFEXITED, WEXITSTATUS and their like.
  return {status};
}

ThisProcessorOnly::ThisProcessorOnly() {
  const int current = sched_getcpu();
  // The old set of processors must be saved before the pin replaces it. When either call fails,
  // pinned_ stays false and the destructor leaves the processors alone.
  if (current < 0 || sched_getaffinity(0, sizeof before_, &before_) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(current, &one);
  pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

ThisProcessorOnly::~ThisProcessorOnly() {
  if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
}

Result<pid_t> runWaitedChild(int (*child)(void* argument), void* argument, char* stack,
                             std::size_t stackBytes) {
  // The stack grows down from its top. CLONE_VFORK holds this process until the child ends;
  // SIGCHLD lets it be waited for as any child is.
  const pid_t pid =
      systemCalls().clone(child, stack + stackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, argument);
  // Only the parent comes here: the child runs `child` on its own stack and ends when that
  // returns. It still has to be collected with waitForChild.
  if (pid < 0) return {-1, errno};
  return {pid};
}

void leaveProcessGroup() {
  // The zeros stand for the calling process and for a group numbered by its own pid.
  systemCalls().setpgid(0, 0);
}

}  // namespace posix
}  // namespace tolbrix
