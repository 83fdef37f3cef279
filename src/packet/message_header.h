// The 128-byte header block of a message: all of it fixed for the run but the block count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "packet/packet_settings.h"
#include "platform/clock.h"

namespace tolbrix {

// The header block of the run's messages, with its block count left blank.
struct MessageHeader {
  std::string block;
};

// The clock is read once by the caller and rounded once here; the date and the time both come
// from the rounded instant, so a run a moment before midnight cannot get the old date with the
// new time.
MessageHeader buildMessageHeader(const PacketSettings& settings, ClockInstant now);

// The line that /U puts into every message of the run, STAMP_BYTES long: "Posted 2026-12-24
// 22:05:09 +0100", the local date and time of the instant, rounded as the header's are, and the
// zone's offset from UTC. The seconds and the offset make the text of a run differ from that of
// the run a second before, in any zone.
inline constexpr std::size_t STAMP_BYTES = 32;
std::string postedStamp(ClockInstant now);

// Which part of a text carried over several messages a message is: `part` of `parts`, or of a
// number not known ahead when `parts` is 0 (a pipe has no length).
struct PartNumber {
  std::uint64_t part;
  std::uint64_t parts;
};

// What stands behind the subject of the part: " (n/m)", n with as many digits as m ("(01/12)"),
// or " (n)".
std::string partSuffix(PartNumber number);

// True when the header's field holds less of the subject than all but blanks, with the suffix
// of a part's number behind it (or none): a QWKE line must then carry the subject whole.
bool headerCutsSubject(std::string_view subject, std::string_view suffix);

// Puts the part number behind the subject of a header block: the subject cut to leave room for
// its suffix, its trailing blanks dropped. A hub that takes From, To, Subject and the minute for
// a message's identity keeps every part.
void putPartNumber(char* block, PartNumber number);

// Puts the header block of one message, the run's block with the message's block count in it
// (decimal, left-justified in its 6 bytes), into the BLOCK_SIZE bytes at `out`.
void putHeaderBlock(const MessageHeader& header, int blockCount, char* out);

}  // namespace tolbrix
