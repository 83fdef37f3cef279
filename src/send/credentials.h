// The login for the hub, from a file in the netrc format (~/.netrc, or one named with --netrc):
//   machine bbs.example.org login OURBBS password secret
// and "default" for any machine that no entry names. Never from the command line, which every
// user of the machine can read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolbrix::send {

struct Credentials {
  std::string login;
  std::string password;
  bool operator==(const Credentials&) const = default;
};

// The login of the first entry for `host` (letter case aside, as host names are), else of the
// "default" entry; nothing when neither is there or the entry gives no login. Tokens are
// separated by blanks and line ends; a token may be quoted ("a b", with \" and \\ inside); a
// "macdef" runs to the next empty line, and a token beginning with '#' to the end of its line.
std::optional<Credentials> findCredentials(std::string_view netrc, std::string_view host);

// Why a credentials file with the access `mode` (st_mode) may not be used, or "" when it may: a
// password that others on the machine can read is no secret.
std::string credentialsModeFault(unsigned mode);

// Reads the credentials for `host` from `file`: the file opened, its access checked, read whole
// (at most 1 MB). Throws std::system_error when it cannot be read, and std::runtime_error with
// what to do when it is open to others or has no entry for the host.
Credentials readCredentials(const std::string& file, std::string_view host);

// ~/.netrc, from HOME; throws std::runtime_error when HOME is not set.
std::string defaultCredentialsFile();

}  // namespace tolbrix::send
