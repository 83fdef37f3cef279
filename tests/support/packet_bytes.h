// Cuts packet bytes back into messages, reading the block counts as a QWK reader would.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tolbrix::test {

struct WrittenMessage {
  std::string header;              // the 128-byte header block
  std::string text;                // the text blocks, fill included
  std::vector<std::string> lines;  // the 0xE3-ended lines, without the fill behind the last
};

// The messages that follow `offset`; stops at anything that is not a whole message.
inline std::vector<WrittenMessage> messagesOf(std::string_view packet, std::size_t offset = 128) {
  std::vector<WrittenMessage> messages;
  while (offset + 128 <= packet.size()) {
    WrittenMessage message;
    message.header = std::string(packet.substr(offset, 128));
    const long blocks = std::strtol(message.header.substr(116, 6).c_str(), nullptr, 10);
    if (blocks < 2 || offset + static_cast<std::size_t>(blocks) * 128 > packet.size()) break;
    message.text = std::string(packet.substr(offset + 128, (blocks - 1) * 128));
    std::size_t start = 0;
    for (std::size_t end; (end = message.text.find('\xE3', start)) != std::string::npos;) {
      message.lines.push_back(message.text.substr(start, end - start));
      start = end + 1;
    }
    messages.push_back(std::move(message));
    offset += static_cast<std::size_t>(blocks) * 128;
  }
  return messages;
}

// A header with its date and time blanked, for comparing runs made at different moments.
inline std::string withoutDateAndTime(std::string header) {
  header.replace(8, 13, 13, '.');
  return header;
}

}  // namespace tolbrix::test
