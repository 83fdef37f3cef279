// The conversion: lines of the list file gathered into messages, split after 96 lines, each
// closed off with a separator and the tagline and filled out to whole blocks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "packet/list_reader.h"
#include "packet/message_header.h"

namespace tolbrix {

// A message is closed off when it holds more lines than this and another line follows.
inline constexpr int SPLIT_THRESHOLD = 95;
// The most bytes a message's text can hold, closing lines and fill included (192 blocks). Lines
// of up to 120 bytes never come near it; 96 lines of 255 bytes always pass it.
inline constexpr std::size_t TEXT_STORE_BYTES = 24'576;

inline constexpr std::string_view CONTINUATION_NOTE = "Continued....";
inline constexpr std::string_view SEPARATOR = "---";
inline constexpr std::string_view TAGLINE = " \xFE Tolbrix v1.1 \xFE Fennmoor Works Ltd";
inline constexpr std::string_view CONTINUATION_OPENING = "(Continued from previous message).";
inline constexpr std::string_view CONTINUATION_GAP = " ";

// Takes each closed-off message whole: its header block and all its text blocks.
using MessageSink = std::function<void(std::string_view headerBlock, std::string_view text)>;

// Reads the list file line by line into messages and hands each to the sink when it is closed
// off: after its 96th line when another line follows, and at the end of the text. Fails with
// error 14 when a message's text would outgrow its store, before any of it reaches the sink.
void convertListFile(ListReader& reader, const MessageHeader& header, const MessageSink& sink);

}  // namespace tolbrix
