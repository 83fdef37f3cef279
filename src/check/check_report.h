// What tolbrix-check prints: the listing, the texts and the JSON object, written as the packet
// is walked, so that nothing grows with the file. Sections that list findings walk the packet
// again, once for the problems and once for the warnings, and only when there are any.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check/packet_check.h"
#include "tool/byte_reader.h"
#include "tool/output.h"

namespace tolbrix::check {

enum class Strictness { WARNINGS_PASS, WARNINGS_FAIL };

struct CheckTally {
  std::uint64_t messages = 0;
  std::uint64_t problems = 0;
  std::uint64_t warnings = 0;
};

// No problem, and no warning either under WARNINGS_FAIL.
bool isSound(const CheckTally& tally, Strictness strictness);

// What one walk of a packet counts, with its packet id (trailing blanks trimmed) and the number
// of its messages that open with QWKE lines.
struct PacketTally {
  std::string packetId;
  CheckTally tally;
  std::uint64_t withQwkeLines = 0;
};

// The finding lines of the packet as the listing gives them, its problems and then its warnings,
// each severity in a walk of its own when `first` counts any. Throws std::runtime_error when
// the packet no longer gives what `first` counted.
void writeFindingLines(tool::ByteReader& packet, const CheckTally& first, tool::TextSink& out);

// "problem at offset 384 (message 2): ..." or "warning at offset ...", ended by a line end; as
// UTF-8, control bytes shown as their glyphs.
std::string findingLine(const Finding& finding);

// A first line with the packet id, one line per message, one line per problem, one per
// warning and a verdict.
CheckTally writeListing(tool::ByteReader& packet, tool::TextSink& out, Strictness strictness);

// The listing as one JSON object: packetId, messages, problems, warnings and sound.
CheckTally writeJson(tool::ByteReader& packet, tool::TextSink& out, Strictness strictness);

// The lines of message `number`, or of every message with a separator line before each but
// the first; as UTF-8, one per line, control bytes shown as their glyphs. Prints nothing when
// there is no message `number`.
CheckTally writeTexts(tool::ByteReader& packet, tool::TextSink& out,
                      std::optional<std::uint64_t> number);

// The code page 437 bytes as a JSON string, control bytes shown as their glyphs.
std::string jsonOfCp437(std::string_view cp437);

}  // namespace tolbrix::check
