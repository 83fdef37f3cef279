// The reading of a hub's packet against the ledger of our packet: which of the messages sent
// came back. After every fetch that brought a packet, and for --confirm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tool/output.h"

namespace tolbrix::send {

// How the report is made and when a message counts as missing.
struct ReturnsOptions {
  bool json = false;
  std::optional<std::string> account;  // the account's name on the hub, as its From
  std::uint32_t missingAfterPackets = 2;
  std::uint32_t missingAfterHours = 24;  // 0: at any age
};

struct ConfirmRequest {
  std::string packetFile;  // the packet to read: OURBBS.QWK, or OURBBS.QWK.1 beside one
  ReturnsOptions options;
  // The report is written whatever it says: standard output is a terminal, or --json asked for
  // it. Otherwise only a report with a missing message is, so that a nightly job run from cron
  // mails nothing on a night that went well.
  bool reportAlways = false;
};

// Writes the report to standard output and what cannot be used (a damaged ledger) to `notes`;
// gives the exit status of the reading: 0 when no message is missing, 1 when one is. Throws as
// pack::confirmReturns does.
int confirmReturns(const ConfirmRequest& request, tool::TextSink& notes);

}  // namespace tolbrix::send
