// The reading of a hub's packet once tolbrix-send has fetched it: which of the messages sent
// came back. Called once after every fetch that brought a packet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolbrix::send {

struct ConfirmRequest {
  std::string folder;      // the REP's folder, where the ledger lives: "." for none named
  std::string id;          // the packet id, OURBBS
  std::string packetFile;  // the packet just fetched: OURBBS.QWK, or OURBBS.QWK.1 beside one
  // The REP that this run sent, under the name that marks it sent, and when (seconds since the
  // epoch); nothing under --fetch-only, or when there was no REP to send.
  std::optional<std::string> sentRep;
  std::int64_t sentAt = 0;
  bool terminal = false;  // standard error is a terminal: a run that went well may say so
};

// Gives the exit status of the reading: 0 when nothing is wrong.
int confirmReturns(const ConfirmRequest& request);

}  // namespace tolbrix::send
