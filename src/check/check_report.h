// What tolbrix-check prints: the listing, the texts and the JSON object.
#pragma once

#include <string>
#include <string_view>

#include "check/packet_check.h"

namespace tolbrix::check {

// A first line with the packet id, one line per message, one line per problem and a verdict.
std::string listing(const PacketCheck& check);

// The message's lines as UTF-8, one per line, control bytes shown as their glyphs.
std::string messageText(const CheckedMessage& message);

// Every message's text, with a separator line before each but the first.
std::string allTexts(const PacketCheck& check);

// The listing and the problems as one JSON object.
std::string jsonReport(const PacketCheck& check);

}  // namespace tolbrix::check
