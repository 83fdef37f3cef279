// The bytes of a packet message file as the checker takes them: from the first, in order, as
// often as a report needs to walk them. A file, an archive member or bytes in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace tolbrix::check {

class ByteReader {
 public:
  virtual ~ByteReader() = default;

  // How many bytes the reader gives, counted from its first.
  virtual std::uint64_t size() const = 0;
  // Up to `count` of the bytes that follow those given so far; 0 only when all are given.
  // Throws std::runtime_error, with the reason, when the bytes cannot be read.
  virtual std::size_t read(char* buffer, std::size_t count) = 0;
  // Starts again at the first byte.
  virtual void rewind() = 0;
};

// Bytes held in memory, handed out in pieces of at most `pieceBytes` each.
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes,
                        std::size_t pieceBytes = std::numeric_limits<std::size_t>::max())
      : bytes_(bytes), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)) {}

  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read(char* buffer, std::size_t count) override {
    const std::size_t given = std::min({count, pieceBytes_, bytes_.size() - next_});
    if (given > 0) std::memcpy(buffer, bytes_.data() + next_, given);
    next_ += given;
    return given;
  }
  void rewind() override { next_ = 0; }

 private:
  std::string_view bytes_;
  std::size_t pieceBytes_;
  std::size_t next_ = 0;
};

}  // namespace tolbrix::check
