// List files of numbered lines, the fixture of most conversion tests.
#pragma once

#include <string>
#include <string_view>

namespace tolbrix::test {

// "Line 7" filled out with dots to `width` bytes.
inline std::string numberedLine(int number, std::string_view prefix = "Line ",
                                std::size_t width = 60) {
  std::string line = std::string(prefix) + std::to_string(number);
  line.resize(width, '.');
  return line;
}

// Lines 1 to `count`, each ended by `lineEnd`.
inline std::string numberedLines(int count, std::string_view prefix = "Line ",
                                 std::size_t width = 60, std::string_view lineEnd = "\r\n") {
  std::string bytes;
  for (int i = 1; i <= count; ++i)
    bytes += numberedLine(i, prefix, width) + std::string(lineEnd);
  return bytes;
}

}  // namespace tolbrix::test
