// Cuts packet bytes back into messages, reading the block counts as a QWK reader would.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "packet/layout.h"
#include "packet/message_header.h"

namespace tolbrix::test {

// The header block of one message of the run, as a text of its own.
inline std::string headerBlock(const MessageHeader& header, int blockCount) {
  std::string block(BLOCK_SIZE, ' ');
  putHeaderBlock(header, blockCount, block.data());
  return block;
}

struct WrittenMessage {
  std::string header;              // the header block
  std::string text;                // the text blocks, fill included
  std::vector<std::string> lines;  // the 0xE3-ended lines, without the fill behind the last
};

// The messages that follow `offset`; stops at anything that is not a whole message.
inline std::vector<WrittenMessage> messagesOf(std::string_view packet,
                                              std::size_t offset = BLOCK_SIZE) {
  std::vector<WrittenMessage> messages;
  while (offset + BLOCK_SIZE <= packet.size()) {
    WrittenMessage message;
    message.header = std::string(packet.substr(offset, BLOCK_SIZE));
    const long blocks =
        std::strtol(std::string(fieldOf(message.header, header::BLOCK_COUNT)).c_str(), nullptr, 10);
    if (blocks < 2 || offset + static_cast<std::size_t>(blocks) * BLOCK_SIZE > packet.size()) break;
    message.text = std::string(packet.substr(offset + BLOCK_SIZE, (blocks - 1) * BLOCK_SIZE));
    std::size_t start = 0;
    for (std::size_t end; (end = message.text.find(LINE_END, start)) != std::string::npos;) {
      message.lines.push_back(message.text.substr(start, end - start));
      start = end + 1;
    }
    messages.push_back(std::move(message));
    offset += static_cast<std::size_t>(blocks) * BLOCK_SIZE;
  }
  return messages;
}

// A header with its date and time blanked, for comparing runs made at different moments.
inline std::string withoutDateAndTime(std::string header) {
  putField(header, header::DATE, std::string(header::DATE.width, '.'));
  putField(header, header::TIME, std::string(header::TIME.width, '.'));
  return header;
}

}  // namespace tolbrix::test
