// The checker's verdict on a packet that is about to be packed: the packet id, the messages,
// and the findings, which are printed as tolbrix-check prints them.
#pragma once

#include <string>

#include "check/check_report.h"
#include "tool/byte_reader.h"

namespace tolbrix::pack {

struct PacketScan {
  std::string packetId;  // of the identification block, trailing blanks trimmed
  check::CheckTally tally;
};

// Walks the packet once.
PacketScan scanPacket(tool::ByteReader& packet);

// Walks the packet again for its problems, then again for its warnings, as tolbrix-check
// lists them, one line each; only when there are any. Throws std::runtime_error when the
// packet no longer gives what the scan found.
void writeFindings(tool::ByteReader& packet, const PacketScan& scan, tool::TextSink& out);

// The id is the packet's own, letter case aside.
bool namesPacket(const PacketScan& scan, const std::string& id);

}  // namespace tolbrix::pack
