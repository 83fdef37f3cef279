// Reads a packet message file as a QWK reader does and finds what a receiving board would trip
// over. It shares the layout with the writer but none of its code, so that a fault in the writer
// cannot hide itself here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolbrix::check {

struct CheckedMessage {
  int number;                  // 1 for the first message
  std::uint64_t offset;        // of its header block
  char status;                 // the status byte
  std::string conferenceText;  // bytes 1 to 7, trailing blanks trimmed
  int conferenceNumber;        // bytes 123 and 124, signed
  std::string date;
  std::string time;
  std::string toName;  // trailing blanks trimmed, code page 437
  std::string fromName;
  std::string subject;
  int blockCount;
  std::vector<std::string> lines;  // the 0xE3-ended lines, without the fill
};

struct Problem {
  std::uint64_t offset;
  std::optional<int> message;  // the message it belongs to, if any
  std::string text;
};

struct PacketCheck {
  std::string packetId;  // the identification block, trailing blanks trimmed
  std::vector<CheckedMessage> messages;
  std::vector<Problem> problems;

  bool sound() const { return problems.empty(); }
};

PacketCheck checkPacket(std::string_view bytes);

// "public" or "private" for the status bytes that QWK uses, nothing for any other byte.
std::optional<std::string_view> statusName(char status);

}  // namespace tolbrix::check
