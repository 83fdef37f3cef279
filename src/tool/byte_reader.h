// The bytes of a packet message file as the companions take them: from the first, in order, as
// often as a report needs to walk them. A file, an archive member or bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolbrix::tool {

class ByteReader {
 public:
  virtual ~ByteReader() = default;

  // How many bytes the reader gives, counted from its first.
  virtual std::uint64_t size() const = 0;
  // Up to `count` of the bytes that follow those given so far; 0 only when all are given.
  // Throws, with the reason, when the bytes cannot be read.
  virtual std::size_t read(char* buffer, std::size_t count) = 0;
  // Starts again at the first byte.
  virtual void rewind() = 0;
};

// The next `count` bytes of the reader, fewer only when it has no more; gives how many.
inline std::size_t readFully(ByteReader& reader, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = reader.read(buffer + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace tolbrix::tool
