// Makes chosen system calls fail for the length of a test, through the file system's seam.
#pragma once

#include "platform/file_system.h"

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

}  // namespace tolbrix::test
