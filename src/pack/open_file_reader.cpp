/*
 * Reads an open file in pieces up to the size taken at the start, so bytes appended later are left
 * out, while an end that comes too early throws instead of passing for a short file.
 */
#include "pack/open_file_reader.h"

#include <algorithm>
#include <stdexcept>

namespace tolbrix::pack {

OpenFileReader::OpenFileReader(const NamedFile& file) : file_(file), size_(file.size()) {}

std::size_t OpenFileReader::read(char* buffer, std::size_t count) {
  if (next_ == size_ || count == 0) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - next_));
  const std::size_t got = file_.readAt(next_, buffer, want);
  if (got == 0) {
    throw std::runtime_error(file_.name() +
                             " became shorter while it was read, although it was locked");
  }
  next_ += got;
  return got;
}

}  // namespace tolbrix::pack
