// Makes chosen system calls fail for the length of a test, through the file system's seam.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_calls.h"

namespace tolbrix::test {

// Restores the real calls when it goes out of scope.
class FaultSeam {
 public:
  FaultSeam() : saved_(systemCalls()) {}
  ~FaultSeam() { systemCalls() = saved_; }
  FaultSeam(const FaultSeam&) = delete;
  FaultSeam& operator=(const FaultSeam&) = delete;

  SystemCalls& calls() { return systemCalls(); }
  const SystemCalls& real() const { return saved_; }

 private:
  SystemCalls saved_;
};

// A disk that takes `accepted` bytes of the first write (none: that write fails too) and fails
// every later write with `error`. Install it with FaultSeam::calls().pwrite =
// ShortThenFailing::pwrite.
struct ShortThenFailing {
  static inline std::size_t accepted = 0;
  static inline int error = 0;
  static inline int writes = 0;

  static void arm(std::size_t acceptedBytes, int failure) {
    accepted = acceptedBytes, error = failure, writes = 0;
  }
  static ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    if (writes++ == 0 && accepted > 0)
      return ::pwrite(fd, buffer, std::min(count, accepted), offset);
    errno = error;
    return -1;
  }
};

}  // namespace tolbrix::test
