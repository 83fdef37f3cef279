// The 128-byte header block of a message: all of it fixed for the run but the block count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "packet/packet_settings.h"
#include "platform/clock.h"

namespace tolbrix {

struct MessageHeader {
  std::string headerPrefix;  // bytes 0 to 115
  std::string headerSuffix;  // bytes 122 to 127
};

// Reads a number from the front of a text the way the board software's BASIC does: decimal with
// an optional point and exponent, or &H, &O and &B forms of 16 bits. Never fails: a text without
// a number gives 0.
double parseNumber(std::string_view text);

// The nearest integer, halves to the even one; fails with error 6 outside 16 bits.
std::int16_t roundToInt16(double value);

// The count in decimal, left-justified in its 6 bytes.
std::string formatBlockCount(int blockCount);

// The clock is read once by the caller and rounded once here; the date and the time both come
// from the rounded instant, so a run a moment before midnight cannot get the old date with the
// new time.
MessageHeader buildMessageHeader(const PacketSettings& settings, ClockInstant now);

std::string headerBlock(const MessageHeader& header, int blockCount);

}  // namespace tolbrix
