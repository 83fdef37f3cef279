// List files of numbered lines, the fixture of most conversion tests.
#pragma once

#include <string>
#include <string_view>

namespace tolbrix::test {

struct LineShape {
  std::string_view prefix = "Line ";  // the text before the number
  std::size_t width = 60;             // dots fill the line out to this many bytes
  std::string_view lineEnd = "\r\n";
};

// "Line 7" filled out with dots to the width, without a line end.
inline std::string numberedLine(int number, const LineShape& shape = {}) {
  std::string line = std::string(shape.prefix) + std::to_string(number);
  line.resize(shape.width, '.');
  return line;
}

// Lines 1 to `count`, each ended by the shape's line end.
inline std::string numberedLines(int count, const LineShape& shape = {}) {
  std::string bytes;
  for (int i = 1; i <= count; ++i)
    bytes += numberedLine(i, shape) + std::string(shape.lineEnd);
  return bytes;
}

}  // namespace tolbrix::test
