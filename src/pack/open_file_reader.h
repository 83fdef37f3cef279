// A file that the pack holds open (and locked), read from its first byte up to the size it had
// when the reader was made.
#pragma once

#include <cstdint>
#include <string>

#include "check/byte_reader.h"
#include "platform/named_file.h"

namespace tolbrix::pack {

class OpenFileReader final : public check::ByteReader {
 public:
  // Throws std::system_error when the size cannot be taken.
  explicit OpenFileReader(const NamedFile& file);

  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t count) override;
  void rewind() override { next_ = 0; }

 private:
  const NamedFile& file_;
  std::uint64_t size_ = 0;
  std::uint64_t next_ = 0;
};

}  // namespace tolbrix::pack
