// The 128-byte header block of a message: all of it fixed for the run but the block count.
#pragma once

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

// Puts the header block of one message, the run's block with the message's block count in it
// (decimal, left-justified in its 6 bytes), into the BLOCK_SIZE bytes at `out`.
void putHeaderBlock(const MessageHeader& header, int blockCount, char* out);

}  // namespace tolbrix
