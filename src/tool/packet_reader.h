// A packet message file that a companion holds open, read from its first byte up to the size it
// had when the reader was made: the file is locked, so that no run of tolbrix appends meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "platform/named_file.h"
#include "tool/byte_reader.h"

namespace tolbrix::tool {

// No packet comes near this; a larger one is taken for a mistake and not read at all.
inline constexpr std::uint64_t MAX_PACKET_BYTES = std::uint64_t{1} << 30;  // 1 GiB

// Throws std::runtime_error when `bytes`, the size of what `what` names, passes
// MAX_PACKET_BYTES.
void refuseOversize(const std::string& what, std::uint64_t bytes);

// Why a name that leads to a file of that kind is no packet message file to read, or "" for a
// regular file.
std::string notAPacketFile(FileKind kind);

class PacketReader final : public ByteReader {
 public:
  // Takes the size of the open file, which must outlive the reader, and refuses a file larger
  // than MAX_PACKET_BYTES. Throws std::system_error when the size cannot be taken.
  explicit PacketReader(const NamedFile& file);

  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t count) override;
  void rewind() override { next_ = 0; }

 private:
  const NamedFile& file_;
  std::uint64_t size_;
  std::uint64_t next_ = 0;
};

}  // namespace tolbrix::tool
