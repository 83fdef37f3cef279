// A companion's input and output in memory: bytes given as a reader gives them, and a sink that
// keeps what it is given.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "tool/byte_reader.h"
#include "tool/output.h"

namespace tolbrix::test {

// Bytes in pieces of at most `pieceBytes` each, so that a test can put the end of a piece
// anywhere.
class MemoryReader final : public tool::ByteReader {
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

class StringSink final : public tool::TextSink {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tolbrix::test
