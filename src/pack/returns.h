// Which messages came back: the hub's QWK packet read against the ledger of the packet whose
// REP went to the hub. A message is found again by its /U stamp and conference where it has a
// stamp, else by its return key (check/return_key.h) and conference; a message of the ledger is
// then "came back", "not yet" or "missing", the last once it is absent from enough packets read
// after it left and old enough. Each message is listed once: one that came back is not looked
// for again. When nothing has ever come back over several packets, the account may not see its
// own posts, and that is said instead of calling every message missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "check/hub_packet.h"
#include "pack/pack_names.h"
#include "tool/output.h"

namespace tolbrix::pack {

struct ReturnsRequest {
  // The hub's packet, <ID>.QWK, beside the REP of the same id whose ledger it is read against.
  std::string qwkFile;
  // The name by which the ledger is found, <ID>.QWK in the folder, when the packet read has
  // another (OURBBS.QWK.1, beside an OURBBS.QWK that the board has not read); nothing: qwkFile.
  std::optional<std::string> ledgerOf;
  bool json = false;
  // The account's name on the hub: a returned text that goes on past ours (a signature that
  // the board put below it) counts only under this From. Nothing: any From.
  std::optional<std::string> account;
  // A message is missing once this many packets read after it left did not hold it, and it
  // left longer than `missingAfterSeconds` ago.
  std::uint32_t missingAfterPackets = 2;
  std::int64_t missingAfterSeconds = 86'400;
  // When this many packets were read and none ever held a message of ours, the account is taken
  // not to receive its own posts.
  std::uint32_t packetsBeforeAdvice = 2;
  // The time of now, in seconds since 1970; nothing for the clock's.
  std::optional<std::int64_t> now;
};

inline constexpr int EXIT_RETURNS_SOUND = 0;
inline constexpr int EXIT_MESSAGE_MISSING = 1;

// Reads the ledger and the packet, matches, writes the report to `out` (in words, or one JSON
// object under `json`), updates the ledger and keeps the packet's conference list beside it;
// gives EXIT_MESSAGE_MISSING when a message is missing, EXIT_RETURNS_SOUND otherwise. A ledger
// that cannot be used is told on `errors` and set aside. Throws std::system_error or
// std::runtime_error when a file cannot be read or written (the packet: tool::ArchiveRefused
// when it is no QWK packet), the name included.
int confirmReturns(const ReturnsRequest& request, tool::TextSink& out, tool::TextSink& errors);

// Records in the ledger that the messages of the REP were sent at `sentAt` (seconds since
// 1970), as the send program does after the server's 226; a message sent before keeps its first
// send. The ledger is the one of `repFile`, <ID>.REP, and the file read is `readFile` where the
// REP has another name since (OURBBS.REP.sent-20270105-013000). Gives how many messages of the
// REP the ledger knows. Throws as confirmReturns does.
std::uint64_t recordSent(const std::string& repFile, std::int64_t sentAt, tool::TextSink& errors,
                         const std::optional<std::string>& readFile = std::nullopt);

// The hub's conferences as the last packet read listed them, kept beside the ledger as
// .<ID>.conferences; nothing when no packet was read. Throws std::system_error when the list is
// there but cannot be read.
std::optional<check::HubConferences> keptHubConferences(const PackNames& names);

}  // namespace tolbrix::pack
