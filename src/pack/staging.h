// The staging files of a packet, and what a REP records of them. A pack moves the message file
// aside to a staging file before it packs it, and the REP it writes records the staging files
// it packed; a pack that was killed after it put the new REP in place, but before it removed
// them, leaves both behind, and the next pack reads the record to tell that their messages are
// in the REP already and must not go in a second time.
//
// The staging files of a packet are numbered: .<ID>.MSG.staged-1, -2, ... Each new one takes a
// number above every staging file there is and every one the REP records, so that their order
// is the order of their messages, and the REP records them all with the highest number it
// packed. Names stay hidden (the leading dot) and end in no ".MSG", so that neither tolbrix nor
// a "*.MSG" of a script takes one for a packet. Packs before the numbers named their staging
// files with 16 hexadecimal digits; a number never comes near 16 digits, so the two never meet.
//
// The hidden names hold the packet id as UTF-8, so that they read as the packet message file's
// name does. An id so long that the longest staging name would pass the longest name that a file
// system takes (tolbrix writes any id whose <ID>.MSG fits) is held by its first bytes and a
// digest of the whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolbrix::pack {

// The id, as UTF-8, as the hidden names hold it: whole, or its first bytes, "~" and 16
// hexadecimal digits of a digest of it.
std::string hiddenIdOf(std::string_view id);

// The names below take the id as hiddenIdOf gives it.
std::string stagingEntry(std::string_view id, std::uint64_t number);
// The number of a staging file of the packet; nothing for any other name.
std::optional<std::uint64_t> stagingNumber(std::string_view id, std::string_view entry);
// A staging name as packs gave it before staging files were numbered:
// .<ID>.MSG.staged-<16 hexadecimal digits>, a name that no other pack had used.
bool isEarlierStagingEntry(std::string_view id, std::string_view entry);

struct StagingRecord {
  std::uint64_t packedUpTo = 0;  // every staging file numbered up to it is in the REP
  std::string earlierEntry;      // the staging file that a pack before the numbers packed
};

// "tolbrix-pack packed the staging files up to 7".
std::string commentFor(std::uint64_t packedUpTo);
// The record of a REP's comment; nothing recorded for a comment that no pack wrote.
StagingRecord recordIn(std::string_view comment);

}  // namespace tolbrix::pack
