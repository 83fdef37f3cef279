// Where the hub is: the URL of tolbrix-send, ftp://host[:port]/folder/ or ftpes://, the same
// with explicit TLS. The path names the folder that the REP goes into and the packet comes from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolbrix::send {

enum class Security {
  PLAIN,         // ftp://: the password crosses the network as it is
  EXPLICIT_TLS,  // ftpes://, or ftp:// with --tls: AUTH TLS, PBSZ 0, PROT P before the login
};

inline constexpr int FTP_PORT = 21;

struct HubAddress {
  Security security = Security::PLAIN;
  std::string host;
  int port = FTP_PORT;
  // The folder on the hub, "/" for the root of the login and otherwise "/qwk/upload/": begins
  // and ends with "/".
  std::string folder = "/";
  bool operator==(const HubAddress&) const = default;
};

struct AddressReading {
  std::optional<HubAddress> address;
  std::string complaint;  // why the URL is wrong, when there is no address
};

// Reads the URL. A user or password in it is refused: a command line is seen by every user of
// the machine (ps), so credentials come from a netrc file.
AddressReading readHubAddress(std::string_view url);

// The host as the credentials file names it and as a URL holds it: an IPv6 address in brackets.
std::string urlHost(const HubAddress& address);

}  // namespace tolbrix::send
