// A send: the REP up to the hub, marked sent once the hub has stored it, then the hub's packet
// down beside it, written whole before it takes its name.
#pragma once

#include <chrono>
#include <string>

#include "send/confirm.h"
#include "send/hub_address.h"
#include "send/hub_session.h"
#include "tool/output.h"

namespace tolbrix::send {

enum class Halves { BOTH, SEND_ONLY, FETCH_ONLY };

struct SendRequest {
  HubAddress address;
  std::string repFile;
  Halves halves = Halves::BOTH;
  bool resend = false;          // send a REP whose name marks it sent
  std::string credentialsFile;  // "" for ~/.netrc
  std::string caFile;           // "" for the system's authorities
  std::string fetchPath;        // "" for <ID>.QWK in the URL's folder
  std::chrono::seconds timeout = DEFAULT_TIMEOUT;
  bool terminal = false;  // standard error is a terminal: progress and news go there
  // The reading of a fetched packet against the ledger, when the folder has one.
  ReturnsOptions returns;
  bool reportAlways = false;  // as ConfirmRequest's
};

// Gives the exit status (a Verdict's, or what the reading of the packet gave). A send that the
// hub stored is recorded in the ledger of the REP's folder, where there is one; a failure to
// record it is a warning on `notes`, and the packing then stands for the send. Throws
// std::system_error for a file that cannot be read or written, std::runtime_error for a REP or
// credentials that cannot be used.
int sendAndFetch(const SendRequest& request, tool::TextSink& notes);

}  // namespace tolbrix::send
