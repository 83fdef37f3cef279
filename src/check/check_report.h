// What tolbrix-check prints: the listing, the texts and the JSON object, written as the packet
// is walked, so that nothing grows with the file. Sections that list findings walk the packet
// again, once for the problems and once for the warnings, and only when there are any.
#pragma once

#include <array>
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

// The warnings of a listing, summed up where they flood: each kind is shown for the first
// SHOWN_MESSAGES messages that have it, and the rest of it is counted in one line at the end.
// The counts are of the whole packet all the same: the verdict and --strict judge every one.
class WarningDigest {
 public:
  static constexpr std::uint64_t SHOWN_MESSAGES = 20;

  // `everyOne` says where the warnings held back can be seen: "--json lists every one".
  explicit WarningDigest(std::string_view everyOne) : everyOne_(everyOne) {}

  // Writes the line of a warning unless its kind has flooded.
  void take(const Finding& warning, tool::TextSink& out);
  // The same for a warning whose line is made already.
  void take(WarningKind kind, std::optional<std::uint64_t> message, std::string_view line,
            tool::TextSink& out);
  // One line for each kind of which warnings were held back.
  void finish(tool::TextSink& out) const;

 private:
  // Counts the warning; whether its line is shown.
  bool admit(WarningKind kind, std::optional<std::uint64_t> message);

  struct Seen {
    std::uint64_t messages = 0;  // that have the kind, held back or not
    std::optional<std::uint64_t> lastMessage;
    std::uint64_t heldBack = 0;  // warnings
  };
  std::string everyOne_;
  std::array<Seen, WARNING_KINDS> seen_{};
};

// Where tolbrix-check's listing sends a reader for the warnings it held back.
inline constexpr std::string_view EVERY_ONE_IN_JSON = "--json lists every one";

// What a kind of warning is about, for the line that counts those held back.
std::string_view kindName(WarningKind kind);

// The finding lines of the packet as the listing gives them, its problems and then its warnings,
// each severity in a walk of its own when `first` counts any, the warnings summed up
// (WarningDigest, with `everyOne`). Throws std::runtime_error when the packet no longer gives
// what `first` counted.
void writeFindingLines(tool::ByteReader& packet, const CheckTally& first, tool::TextSink& out,
                       std::string_view everyOne = EVERY_ONE_IN_JSON);

// "problem at offset 384 (message 2): ..." or "warning at offset ...", ended by a line end; as
// UTF-8, control bytes shown as their glyphs.
std::string findingLine(const Finding& finding);

// A first line with the packet id, one line per message, one line per problem, one per
// warning (summed up where they flood: WarningDigest) and a verdict.
CheckTally writeListing(tool::ByteReader& packet, tool::TextSink& out, Strictness strictness);

// The listing as one JSON object: packetId, messages, problems, warnings (every one) and sound.
CheckTally writeJson(tool::ByteReader& packet, tool::TextSink& out, Strictness strictness);

// The lines of message `number`, or of every message with a separator line before each but
// the first; as UTF-8, one per line, control bytes shown as their glyphs. Prints nothing when
// there is no message `number`.
CheckTally writeTexts(tool::ByteReader& packet, tool::TextSink& out,
                      std::optional<std::uint64_t> number);

// The code page 437 bytes as a JSON string, control bytes shown as their glyphs.
std::string jsonOfCp437(std::string_view cp437);

}  // namespace tolbrix::check
