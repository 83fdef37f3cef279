// Opening a file and taking its lock, for a file that other processes may move away or replace
// while they hold the lock: a run of tolbrix appending to a packet, a pack moving it aside.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace tolbrix {

// How often a file is opened and locked again when its name no longer led to the file that was
// locked: each time another process moved it away or replaced it meanwhile.
inline constexpr int OPEN_LOCKED_TRIES = 8;

// How long a wait for a lock goes on before it is told.
inline constexpr std::chrono::milliseconds LOCK_PATIENCE{1000};

// The file (a FileHandle, or a file with its name) that `open` gives, once `lock` holds its lock
// and `stillNamed` finds that the name still leads to it; a file that the name no longer leads to
// is given up for the one it leads to now, so that nothing goes into or out of a file that is gone.
// Nothing when `open` gives nothing. After OPEN_LOCKED_TRIES files `replacedTooOften` is called,
// which throws. `lock` is handed a function to call when its wait passes LOCK_PATIENCE; that calls
// `waitingLong` once, however many files are tried.
template <typename File, typename Open, typename Lock, typename StillNamed,
          typename ReplacedTooOften>
std::optional<File> openLocked(Open&& open, Lock&& lock, StillNamed&& stillNamed,
                               const std::function<void()>& waitingLong,
                               ReplacedTooOften&& replacedTooOften) {
  bool told = false;
  const std::function<void()> tellOnce = [&] {
    if (!told && waitingLong) waitingLong();
    told = true;
  };
  for (int tries = 1;; ++tries) {
    std::optional<File> file = open();
    if (!file) return file;
    lock(*file, tellOnce);
    if (stillNamed(*file)) return file;
    if (tries == OPEN_LOCKED_TRIES) replacedTooOften();
  }
}

}  // namespace tolbrix
