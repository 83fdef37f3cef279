// A packet message file on disk, read under a shared lock: a run of tolbrix appends under the
// exclusive lock, so no message that a run is still writing can be read.
#pragma once

#include <cstdint>
#include <string>

#include "check/byte_reader.h"
#include "platform/named_file.h"

namespace tolbrix::check {

// No packet comes near this; a larger file is taken for a mistake and not read at all.
inline constexpr std::uint64_t MAX_PACKET_BYTES = std::uint64_t{1} << 30;  // 1 GiB

class PacketFileReader final : public ByteReader {
 public:
  // Opens the file, waits for the shared lock and takes the size. Throws std::system_error when
  // the file cannot be read, std::runtime_error with the reason when it is not a regular file or
  // is larger than MAX_PACKET_BYTES; a FIFO or a device is refused before it is opened.
  explicit PacketFileReader(const std::string& name);

  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t count) override;
  void rewind() override { next_ = 0; }

 private:
  NamedFile file_;
  std::uint64_t size_ = 0;  // taken under the lock, so that every walk sees the same bytes
  std::uint64_t next_ = 0;
};

}  // namespace tolbrix::check
