/*
 * Moves a descriptor between handles so that only one of them closes it: the one that gives it up
 * keeps -1.
 */
#include "platform/file_handle.h"

#include "platform/system_calls.h"

namespace tolbrix {

FileHandle::~FileHandle() {
  if (fd_ >= 0) posix::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) posix::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int FileHandle::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace tolbrix
