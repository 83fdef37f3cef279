/*
 * Turns the hub's URL into a HubAddress, or into a complaint about the first thing wrong with it.
 * readHubAddress cuts the text in order: the scheme, the authority up to the first slash, then the
 * path; the authority is split again into host and port. The brackets around an IPv6 host come off
 * here, and urlHost puts them back where the host goes into a URL.
 */
#include "send/hub_address.h"

#include <charconv>

namespace tolbrix::send {
namespace {

AddressReading wrong(std::string complaint) {
  return {std::nullopt, "the URL " + std::move(complaint)};
}

constexpr int HIGHEST_PORT = 65535;

}  // namespace

AddressReading readHubAddress(std::string_view url) {
  HubAddress address;
  std::string_view rest;
  // The scheme is blind to letter case, as in any URL.
  const auto startsWith = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      const char c = url[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != scheme[i]) return false;
    }
    return true;
  };
  if (startsWith("ftp://")) {
    rest = url.substr(6);
  } else if (startsWith("ftpes://")) {
    address.security = Security::EXPLICIT_TLS;
    rest = url.substr(8);
  } else {
    return wrong("must begin with ftp:// or ftpes://");
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  // Only the authority is searched, so an '@' in a folder name does not count as a login.
  if (authority.find('@') != std::string_view::npos) {
    return wrong(
        "holds a login: put it in the credentials file (~/.netrc) instead, where other "
        "users of the machine cannot read it");
  }
  if (path.find_first_of("?#") != std::string_view::npos) {
    return wrong("has a query or a fragment, which an FTP folder does not");
  }
  std::string_view portText;
  // The colons of an IPv6 address would be taken for the port's, so the bracketed form is cut at
  // its ']' first: [::1]:2121 gives the host ::1 and the port text 2121.
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return wrong("has an IPv6 address without its ']'");
    address.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return wrong("has text after its IPv6 address");
    if (!after.empty()) portText = after.substr(1);
    if (after == ":") return wrong("has an empty port");
  } else {
    const std::size_t colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return wrong("has an empty port");
    }
  }
  if (address.host.empty()) return wrong("names no host");
  if (!portText.empty()) {
    int port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that is no digit, so its end is compared too: "21x"
    // reads as 21 but is refused.
    if (error != std::errc{} || end != portText.data() + portText.size() || port < 1 ||
        port > HIGHEST_PORT) {
      return wrong("has a port that is not a number from 1 to 65535");
    }
    address.port = port;
  }
  address.folder = std::string(path);
  if (!address.folder.ends_with('/')) {
    return wrong(
        "must end with '/': its path names the folder on the hub (give the packet's own "
        "path with --fetch-path)");
  }
  if (address.folder.find("//") != std::string::npos) return wrong("has an empty folder name");
  return {address, ""};
}

std::string urlHost(const HubAddress& address) {
  if (address.host.find(':') != std::string::npos) return "[" + address.host + "]";
  return address.host;
}

}  // namespace tolbrix::send
