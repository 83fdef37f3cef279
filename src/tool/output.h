// Where the companions' reports go: standard output, where every failure to write counts, and
// standard error, where a failure to write is passed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolbrix::tool {

// Where a report goes; throws when it cannot take the bytes.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(std::string_view utf8) = 0;
};

// Standard output: a report or a summary that did not arrive whole must not pass for one.
// Throws std::system_error.
class StandardOutput final : public TextSink {
 public:
  void write(std::string_view text) override;
  // Flushes what was written.
  void finish();
};

// Writes all of the text to standard output, or throws std::system_error.
void writeOut(std::string_view text);

// Standard error, for findings beside a verdict that the exit status tells anyway: a failure
// to write them is passed over.
class StandardError final : public TextSink {
 public:
  void write(std::string_view text) override;
};

// "1 message", "2 messages".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many);

}  // namespace tolbrix::tool
