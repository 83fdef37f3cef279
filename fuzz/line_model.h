// The line rules of the list file, written out byte by byte as plainly as they can be said, to
// hold the reader's faster code against.
#pragma once

#include <string>
#include <vector>

namespace tolbrix::fuzz {

// A code page 437 text as the reader takes it: each 0xE3, the line end of a packet, as "pi".
inline std::string withPiSpelledOut(const std::string& cp437) {
  std::string text;
  for (const char c : cp437)
    text += c == '\xE3' ? std::string("pi") : std::string(1, c);
  return text;
}

inline std::vector<std::string> modelLines(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  const std::size_t n = text.size();
  const auto takeLineEnd = [&text, n](std::size_t& i) {
    if (i < n && text[i] == '\r') {
      ++i;
      if (i < n && text[i] == '\n') ++i;
    } else if (i < n && text[i] == '\n') {
      ++i;
    }
  };
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < n) {
    std::string line;
    for (;;) {
      if (i == n) break;
      const char c = text[i];
      if (c == '\r' || c == '\n') {
        takeLineEnd(i);
        break;
      }
      line += c;
      ++i;
      if (line.size() == 255) {
        if (c == ' ' || c == '\t' || c == '"') {
          while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        }
        takeLineEnd(i);
        break;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tolbrix::fuzz
