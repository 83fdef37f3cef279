// HEADERS.DAT, the member of a REP that carries each message's long subject and addressee to the
// boards that read it, named once for the pack's reader and writer. It holds a section for each
// message, named by the offset of its header block in the message member in hexadecimal, then
// "Key: value" lines ended by CR LF, then an empty line:
//
//   [80]
//   Utf8: false
//   Conference: 3
//   Subject: Nightly report of the disks of the board
//   To: ALL
//
// A board that finds the file imports no message without a section, and drops one whose
// Conference is not its header's. Both packets and the file are read in pieces as they come,
// so that a REP of any size takes the same memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tool/byte_reader.h"

namespace tolbrix::pack {

inline constexpr std::string_view HEADERS_ENTRY = "HEADERS.DAT";

// A message of a packet as its section tells of it.
struct MessageHead {
  std::uint64_t number;  // 1 for the first
  std::uint64_t offset;  // of its header block in the packet
  int conference;        // the header's 16-bit number
  // The whole fields of the QWKE lines that open its text, or the header's, trailing blanks
  // trimmed.
  std::string toName;
  std::string subject;
};

// The messages of a packet that was checked, one after another: each header block and the top
// of its text, the rest passed over. Throws std::runtime_error when the packet no longer holds
// whole messages, and what the reader throws.
class MessageHeads {
 public:
  explicit MessageHeads(tool::ByteReader& packet) : packet_(packet) { rewind(); }

  std::optional<MessageHead> next();
  void rewind();

 private:
  void take(char* buffer, std::uint64_t count);
  void passOver(std::uint64_t count);

  tool::ByteReader& packet_;
  std::uint64_t offset_ = 0;
  std::uint64_t number_ = 0;
};

// The section of a message whose header block lies at `offset` of the member.
std::string sectionOf(std::uint64_t offset, const MessageHead& head);

// The sections of a packet's messages as bytes of the new HEADERS.DAT, each named by the offset
// that its message takes in the new message member, `base` plus its offset in the packet, and
// `lead` before the first. Reads the packet once to know its size.
class SectionBytes final : public tool::ByteReader {
 public:
  SectionBytes(tool::ByteReader& packet, std::uint64_t base, std::string lead);

  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t count) override;
  void rewind() override;

 private:
  MessageHeads heads_;
  std::uint64_t base_;
  std::string lead_;
  std::uint64_t size_ = 0;
  std::string pending_;  // of the section being given
  std::size_t given_ = 0;
};

// Reads the REP's HEADERS.DAT through once beside its message member, `what` naming both: every
// message has its section, in the order of the messages, and no Conference of a section differs
// from its message's header, in plain decimal; a section named by hexadecimal digits is named
// as a board looks it up, in lower case without blanks or leading zeros. Sections whose names
// are no offsets and keys of other programs are passed over; "Key=value" is read as
// "Key: value", and the keys in either case. Throws
// PackStopped with the first fault. Gives what sections written behind it need in front of them:
// a line end when the file's last line has none.
std::string checkHeaders(tool::ByteReader& headers, tool::ByteReader& messages,
                         const std::string& what);

}  // namespace tolbrix::pack
