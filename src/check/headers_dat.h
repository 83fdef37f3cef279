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
//   Message-ID: <80.3.2701042359@OURBBS>
//
// A board that finds the file imports no message without a section, and drops one whose
// Conference is not its header's. Both packets and the file are read in pieces as they come,
// so that a REP of any size takes the same memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "check/packet_check.h"
#include "tool/byte_reader.h"

namespace tolbrix::check {

inline constexpr std::string_view HEADERS_ENTRY = "HEADERS.DAT";

// A HEADERS.DAT that a board would import messages wrongly by, or not at all: the text says
// what is wrong.
class HeadersUnsound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The section of `message` whose header block lies at `offset` of the new member, its
// Message-ID made of that offset, its conference, its date and time (YYMMDDHHMM) and the packet
// id `id` (code page 437), each byte that a Message-ID cannot hold as "_": a
// board that keeps the ids of the messages it took needs one unique to each message, and a
// pack that is repeated writes the same one again.
std::string sectionOf(std::uint64_t offset, const CheckedMessage& message, std::string_view id);

// The sections of a packet's messages as bytes of the new HEADERS.DAT, each named by the offset
// that its message takes in the new message member, `base` plus its offset in the packet, and
// `lead` before the first: `bytes` of sections, as the walk that checked the packet counted
// them.
// Walks the packet a message at a time as they are read, and throws std::runtime_error when
// the packet no longer gives them.
class SectionBytes final : public tool::ByteReader {
 public:
  SectionBytes(tool::ByteReader& packet, std::uint64_t base, std::string lead, std::string id,
               std::uint64_t bytes);
  ~SectionBytes() override;

  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t count) override;
  void rewind() override;

 private:
  class Sections;
  std::unique_ptr<Sections> sections_;
  PacketWalk walk_;
  std::string lead_;
  std::uint64_t size_;
  std::uint64_t given_ = 0;  // of all
};

// Reads the REP's HEADERS.DAT through once beside the walk of its message member, `what`
// naming both, and is told each message as the walk ends it: every message has its section, in
// the order of the messages, and the Conference of a section is its message's header's, in
// plain decimal; a section named by hexadecimal digits is named as a board looks it up, in lower
// case without blanks or leading zeros. Sections whose names are no offsets and keys of other
// programs are passed over; "Key=value" is read as "Key: value", and the keys in either case.
class HeadersCheck {
 public:
  HeadersCheck(tool::ByteReader& headers, std::string what);
  HeadersCheck(const HeadersCheck&) = delete;
  HeadersCheck& operator=(const HeadersCheck&) = delete;
  ~HeadersCheck();

  // The next message of the member; its fault, if any, waits for finish.
  void message(const CheckedMessage& message);
  // After the last message: throws HeadersUnsound with the first fault. Gives what sections
  // written behind the file need in front of them: a line end when its last line has none.
  std::string finish();

 private:
  struct Expected {
    std::uint64_t number;
    std::uint64_t offset;
    int conference;
  };
  // Reads on to the next section that names an offset, checking the lines of the current one.
  void readToSection();
  void fail(std::string fault);

  class Lines;
  std::unique_ptr<Lines> lines_;
  std::string what_;
  std::optional<Expected> current_;       // the message whose section is read
  std::optional<std::uint64_t> section_;  // the offset of a section read but not yet matched
  bool ended_ = false;                    // at the end of the file
  std::optional<std::string> fault_;
};

}  // namespace tolbrix::check
