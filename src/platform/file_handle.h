// An open file, closed when it goes.
#pragma once

namespace tolbrix {

// The destructor closes the file and passes over a failure: closing that matters is an explicit
// close of a run or a pack that went well.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Gives the descriptor up to the caller, who closes it.
  int release();

 private:
  int fd_ = -1;
};

}  // namespace tolbrix
