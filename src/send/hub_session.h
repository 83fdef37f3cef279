// One FTP session with the hub, through libcurl: the upload of the REP and the fetch of the
// packet share its connection, since a hub turns a second session of a node account away. Passive
// mode; with TLS, AUTH TLS, PBSZ 0 and PROT P before the login, and the certificate verified
// against the system's authorities or the file given.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/named_file.h"
#include "send/credentials.h"
#include "send/hub_address.h"
#include "send/hub_reply.h"

namespace tolbrix::send {

// How long the fetch may wait for the hub's answer: a hub builds the packet when asked and may
// take up to 10 minutes to answer, so the wait is longer.
inline constexpr std::chrono::seconds DEFAULT_TIMEOUT{900};
// How long a connection may take to open.
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{60};

struct SessionSettings {
  HubAddress address;
  Credentials credentials;
  std::string caFile;  // "" for the system's authorities
  std::chrono::seconds timeout = DEFAULT_TIMEOUT;
  bool progress = false;  // show the bytes as they go, on standard error (a terminal)
};

struct StepResult {
  Outcome outcome;
  std::string reply;        // the hub's last reply, without its code
  std::uint64_t bytes = 0;  // moved
};

class HubSession {
 public:
  explicit HubSession(SessionSettings settings);
  ~HubSession();
  HubSession(const HubSession&) = delete;
  HubSession& operator=(const HubSession&) = delete;

  // Stores the whole file as `remotePath` ("/OURBBS.REP", "/qwk/upload/OURBBS.REP"). A failure
  // to read the file throws std::system_error.
  StepResult upload(const NamedFile& file, const std::string& remotePath);
  // Fetches `remotePath` into the empty `file`. A failure to write it throws.
  StepResult fetch(const std::string& remotePath, const NamedFile& file);

  // What the transfer's callbacks share, in hub_session.cpp.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tolbrix::send
