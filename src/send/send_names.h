// The names of a send on the disk and on the hub. The REP OURBBS.REP goes up as OURBBS.REP and
// the hub's packet comes down as OURBBS.QWK. Once the hub has stored it, the REP is moved aside
// as OURBBS.REP.sent-20270105-013000 (the local date and time of the send), which no "*.REP" and
// no pack takes for a REP to send. A fetched packet comes in under .OURBBS.QWK.part, hidden, and
// takes OURBBS.QWK when whole; when an OURBBS.QWK is there still (the board has not read it
// yet), it waits beside it as OURBBS.QWK.1, then .2 and so on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tolbrix::send {

struct SendNames {
  std::string folder;       // the REP's folder, "." when it was named without one
  std::string repFile;      // as named
  std::string uploadName;   // OURBBS.REP, the name that the hub stores it under
  std::string id;           // OURBBS
  bool markedSent = false;  // the REP's name is one that a send gave it
};

// The names for a REP: a last part that ends in ".REP" (any letter case) after an id, or one
// that a send marked, "<ID>.REP.sent-<stamp>". Nothing otherwise.
std::optional<SendNames> sendNamesFor(const std::string& repFile);

// "OURBBS.REP.sent-20270105-013000".
std::string sentName(const std::string& repFile, const LocalDateTime& when);

// "OURBBS.QWK" for 0, "OURBBS.QWK.<n>" after it.
std::string packetName(std::string_view id, unsigned number);
// ".OURBBS.QWK.part": the packet while it comes in.
std::string partName(std::string_view id);

// The packet's name as the ledger knows it: "OURBBS.QWK" for "OURBBS.QWK.2", a packet that
// waited beside one the board had not read; any other name as it is.
std::string ledgerPacketName(const std::string& packetFile);

// The entry joined to the folder.
std::string inFolder(const SendNames& names, std::string_view entry);

}  // namespace tolbrix::send
