/*
 * Finds the login for a host in a file of netrc form. readCredentials opens the file, refuses one
 * that is not regular, that its group or others may read, or that is too big, and hands its text
 * to findCredentials, which walks the tokens and picks an entry. Trouble with the file is thrown,
 * while findCredentials gives nullopt when no entry fits and leaves the throwing to its caller.
 */
#include "send/credentials.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/named_file.h"

namespace tolbrix::send {
namespace {

// A netrc holds a few lines; a bigger file is not one.
constexpr std::uint64_t CREDENTIALS_FILE_LIMIT = std::uint64_t{1} << 20;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lowered(char c) {
  // Only ASCII letters change, whatever the locale: 'Q' becomes 'q', and bytes outside A to Z stay
  // as they are.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameButForCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowered(a[i]) != lowered(b[i])) return false;
  }
  return true;
}

// The tokens of the file, the macros and comments left out.
std::vector<std::string> tokensOf(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    if (isBlank(text[at])) {
      ++at;
      continue;
    }
    if (text[at] == '#') {
      const std::size_t end = text.find('\n', at);
      // Stops on the newline, which the next round skips as a blank. A "#" counts only where a
      // token would begin, so pass#1 stays one token.
      at = end == std::string_view::npos ? text.size() : end;
      continue;
    }
    std::string token;
    if (text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        // Within quotes a backslash takes the next character as it stands, so "a\"b" gives a"b;
        // outside quotes it is an ordinary character.
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        token += text[at];
      }
      ++at;  // the closing quote
    } else {
      while (at < text.size() && !isBlank(text[at]))
        token += text[at++];
    }
    if (token == "macdef") {
      // The macro's name, then its lines up to an empty one.
      const std::size_t end = text.find("\n\n", at);
      at = end == std::string_view::npos ? text.size() : end + 2;
      continue;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

// The first entry for the host that has a login wins, even over a default entry standing before
// it; the first default serves only when the tokens run out. A missing password does not rule an
// entry out.
std::optional<Credentials> findCredentials(std::string_view netrc, std::string_view host) {
  const std::vector<std::string> tokens = tokensOf(netrc);
  std::optional<Credentials> fallback;
  std::optional<Credentials> entry;
  enum class Entry { NONE, FOR_HOST, DEFAULT, OTHER } current = Entry::NONE;
  // Judges the entry gathered so far, so it must run before `entry` is reset and once more after
  // the last token. True ends the search.
  const auto settle = [&] {
    if (current == Entry::FOR_HOST && entry && !entry->login.empty()) return true;
    if (current == Entry::DEFAULT && entry && !fallback) fallback = entry;
    return false;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const bool hasValue = i + 1 < tokens.size();
    if (token == "machine" || token == "default") {
      if (settle()) return entry;
      entry = Credentials{};
      if (token == "default") {
        current = Entry::DEFAULT;
      } else {
        current = hasValue && sameButForCase(tokens[i + 1], host) ? Entry::FOR_HOST : Entry::OTHER;
        ++i;
      }
    } else if ((token == "login" || token == "password" || token == "account") && hasValue) {
      if (entry && token == "login") entry->login = tokens[i + 1];
      if (entry && token == "password") entry->password = tokens[i + 1];
      // Steps over the value, so that a password reading "machine" begins no new entry.
      ++i;
    }
  }
  if (settle()) return entry;
  if (fallback && !fallback->login.empty()) return fallback;
  return std::nullopt;
}

std::string credentialsModeFault(unsigned mode) {
  // Mode 0600 gives the empty string, 0640 names the group, and 0644 names both.
  if ((mode & (S_IRGRP | S_IROTH)) == 0) return "";
  return std::string("is readable by ") +
         ((mode & S_IRGRP) != 0 && (mode & S_IROTH) != 0 ? "its group and by others"
          : (mode & S_IRGRP) != 0                        ? "its group"
                                                         : "others") +
         ", who would learn the password: make it private with chmod 600";
}

Credentials readCredentials(const std::string& file, std::string_view host) {
  const NamedFile credentials = NamedFile::openToRead(file);
  // Asked of the open descriptor, not the name, so the checks hold for the very file that is read
  // below.
  const posix::Result<struct stat> status = posix::statusOf(credentials.handle().fd());
  if (status.failed()) {
    throw std::system_error(status.error, std::generic_category(), "cannot read " + file);
  }
  if (!S_ISREG(status.value.st_mode)) throw std::runtime_error(file + " is not a regular file");
  const std::string fault = credentialsModeFault(status.value.st_mode);
  if (!fault.empty()) throw std::runtime_error(file + " " + fault);
  if (static_cast<std::uint64_t>(status.value.st_size) > CREDENTIALS_FILE_LIMIT) {
    throw std::runtime_error(file + " is too big for a credentials file");
  }
  std::string text(static_cast<std::size_t>(status.value.st_size), '\0');
  // Cuts the text to the count read, should the file have shrunk since its size was taken.
  text.resize(credentials.readFully(0, text.data(), text.size()));
  std::optional<Credentials> found = findCredentials(text, host);
  if (!found) {
    throw std::runtime_error(file + " has no login for " + std::string(host) +
                             ": add a line 'machine " + std::string(host) +
                             " login NAME password SECRET'");
  }
  return *found;
}

std::string defaultCredentialsFile() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, since it would otherwise lead to /.netrc in the root folder.
  if (home == nullptr || *home == '\0') {
    throw std::runtime_error(
        "HOME is not set, so there is no ~/.netrc: name the credentials file "
        "with --netrc");
  }
  return std::string(home) + "/.netrc";
}

}  // namespace tolbrix::send
