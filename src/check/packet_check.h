// Reads a packet message file as a QWK reader does and finds what a receiving board would trip
// over (problems) or mishandle (warnings). It shares the layout with the writer but none of its
// code, so that a fault in the writer cannot hide itself here.
//
// The walk goes through the file once, from the first byte to the last, and tells a visitor
// what it finds as it goes: it holds one block of the file and a fixed few bytes of each message,
// whatever the size of the file, of a message or of a line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "check/return_key.h"
#include "tool/byte_reader.h"

namespace tolbrix::check {

struct CheckedMessage {
  std::uint64_t number;        // 1 for the first message
  std::uint64_t offset;        // of its header block
  char status;                 // the status byte
  std::string conferenceText;  // bytes 1 to 7, trailing blanks trimmed
  int conferenceNumber;        // bytes 123 and 124, signed
  std::string date;
  std::string time;
  // Trailing blanks trimmed, code page 437; the addressee and the subject of the QWKE lines
  // that open the text where there are such lines.
  std::string toName;
  std::string fromName;
  std::string subject;
  std::uint64_t qwkeLines;  // the QWKE lines that open the text, their empty line included
  int blockCount;
  std::uint64_t lineCount;  // the 0xE3-ended lines, and a last line without 0xE3 before the fill
  std::uint64_t bodyKey;    // its text as a hub compares it (BodyKey)
  // Its text as it is known again when a hub sends it back (ReturnKey), and the /U stamp line
  // that stands in it, or "".
  ReturnKeyValue returnKey{};
  std::string stamp{};
};

// A problem makes a packet unsound: a board rejects it or loses messages over it. A warning
// names something that some boards or readers mishandle.
enum class Severity { PROBLEM, WARNING };

// What a warning is about: the listing sums up a kind that floods.
enum class WarningKind {
  NONE,  // a problem
  PRIVATE_TO_NOBODY,
  NO_ECHO,
  PUBLIC_IN_CONFERENCE_ZERO,
  DUPLICATE,
  CARRIAGE_RETURN,
  LEADING_BLANK_LINES,
  BLANK_TEXT,
  NO_TEXT,
  HEADER_LINE,
  CONTROL_LINE,
  TEAR_LINE,
  ORIGIN_LINE,
  UTF8_TEXT,
  UNLISTED_CONFERENCE,  // one that the hub's list of conferences lacks
};
inline constexpr std::size_t WARNING_KINDS =
    static_cast<std::size_t>(WarningKind::UNLISTED_CONFERENCE) + 1;

struct Finding {
  Severity severity;
  std::uint64_t offset;                  // of the byte it is about
  std::optional<std::uint64_t> message;  // the message it belongs to, if any
  std::string text;                      // code page 437, one line
  WarningKind kind = WarningKind::NONE;
};

enum class TextWanted { NO, YES };

class PacketVisitor {
 public:
  virtual ~PacketVisitor() = default;

  // Comes first: the identification block's packet id, trailing blanks trimmed; empty when the
  // file is shorter than a block.
  virtual void packetId(std::string_view id) = 0;
  // Each finding in the order of the file, a message's text findings after its header's.
  virtual void finding(const Finding& finding) = 0;
  // A message that lies whole in the file begins: its findings, its text and its end follow.
  virtual TextWanted messageBegins(std::uint64_t /*number*/) { return TextWanted::NO; }
  // A piece of the current line, code page 437, never holding 0xE3; a line may come in many
  // pieces. NUL bytes come as blanks, as they show: a run of them might have been the fill
  // until the line goes on, and is not held meanwhile.
  virtual void textPiece(std::string_view /*piece*/) {}
  virtual void lineEnds() {}
  // After the message's last block.
  virtual void messageEnds(const CheckedMessage& message) = 0;
};

// Walks the whole packet once. Throws what the reader throws, or std::runtime_error when the
// reader gives fewer bytes than its size.
void walkPacket(tool::ByteReader& reader, PacketVisitor& visitor);

// The same walk a message at a time, for a reader that gives what it learns of each message as
// it is asked: the identification block and then one message each step, as walkPacket tells
// them. The reader and the visitor must outlive it.
class PacketWalk {
 public:
  PacketWalk(tool::ByteReader& reader, PacketVisitor& visitor);
  PacketWalk(const PacketWalk&) = delete;
  PacketWalk& operator=(const PacketWalk&) = delete;
  ~PacketWalk();

  // Walks on from the first byte, after a rewind of the reader.
  void restart();
  // Walks the next message; false at the end of the walk, with nothing walked.
  bool step();

 private:
  class Walker;
  tool::ByteReader& reader_;
  PacketVisitor& visitor_;
  std::unique_ptr<Walker> walker_;
};

// The block count of a header block, blanks around its digits aside; nothing when it is no
// number.
std::optional<long> blockCountOf(std::string_view block);

// The fields of a message's header block as the listing gives them; those of its text (the
// lines, the key, the QWKE lines) are left at nothing.
CheckedMessage headerOf(std::string_view block, std::uint64_t number, std::uint64_t offset,
                        int blocks);

// The text of the warning of a message that repeats an earlier one, which `earlier` names
// ("message 3"): the boards that drop it, and the switch of tolbrix that makes messages unique.
std::string duplicateText(std::string_view earlier);

// "public" or "private" for the status bytes that QWK uses, nothing for any other byte.
std::optional<std::string_view> statusName(char status);

// The bytes in double quotes, readable whatever they are: printable ASCII as it is, a backslash
// and a quote escaped, a NUL byte as \0 and any other byte as \xHH.
std::string shownBytes(std::string_view bytes);

}  // namespace tolbrix::check
