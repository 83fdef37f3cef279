#include "pack/open_file_reader.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/read_only_file.h"

namespace tolbrix::pack {

OpenFileReader::OpenFileReader(const FileHandle& file, std::string name)
    : file_(file), name_(std::move(name)) {
  try {
    size_ = sizeOfFile(file_);
  } catch (const std::system_error& failure) {
    throw std::runtime_error("cannot read " + name_ + ": " + failure.code().message());
  }
}

std::size_t OpenFileReader::read(char* buffer, std::size_t count) {
  if (next_ == size_ || count == 0) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - next_));
  std::size_t got = 0;
  try {
    got = readSomeAt(file_, next_, buffer, want);
  } catch (const std::system_error& failure) {
    throw std::runtime_error("cannot read " + name_ + ": " + failure.code().message());
  }
  if (got == 0) {
    throw std::runtime_error(name_ + " became shorter while it was read, although it was locked");
  }
  next_ += got;
  return got;
}

}  // namespace tolbrix::pack
