/*
 * Folds a text, fed in pieces of any size, into a running hash and count, line by line. add cuts
 * the bytes at line ends and holds the start of each undecided line until settleLine can judge it:
 * left out, the end of the key, or text for hash. endLine settles a line short enough to be held
 * whole, then resets the line's state, while atTop_, ended_ and the hash carry over. A last line
 * without a line end needs its own endLine call, or its held bytes never reach the key.
 */
#include "check/return_key.h"

#include <algorithm>

#include "packet/layout.h"

namespace tolbrix::check {
namespace {

constexpr std::uint64_t FNV_PRIME = 0x100000001B3;
constexpr char CONTROL_A = '\x01';

bool isBlank(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == '\0';
}

bool isLineEnd(char byte) {
  return byte == static_cast<char>(LINE_END) || byte == '\r' || byte == '\n';
}

bool isDigit(char byte) {
  return byte >= '0' && byte <= '9';
}

bool isWordByte(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || isDigit(byte) ||
         byte == '-';
}

std::string_view trimmedEnd(std::string_view line) {
  const std::size_t last = line.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

// Only the line's letters are folded, so `upperWord` must be in upper case already.
bool startsWithLetters(std::string_view line, std::string_view upperWord) {
  return line.size() >= upperWord.size() &&
         std::equal(upperWord.begin(), upperWord.end(), line.begin(), [](char word, char byte) {
           return word == (byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte);
         });
}

// A line that a board adds at the top or takes for a header there.
bool isTopHeaderLine(std::string_view line) {
  for (const std::string_view word : {"TO:", "FROM:", "SUBJECT:"}) {
    if (startsWithLetters(line, word)) return true;
  }
  if (!line.starts_with('@')) return false;
  // "@TZ: 1" stops at the colon and counts; "@ann hello" stops at the blank and "@:" has no name,
  // so both are text.
  const auto end = std::find_if_not(line.begin() + 1, line.end(), isWordByte);
  return end != line.end() && *end == ':' && end - line.begin() > 1;
}

bool isTearLine(std::string_view line) {
  const std::string_view trimmed = trimmedEnd(line);
  return trimmed == "---" || trimmed == "--" || line.starts_with("--- ") || line == "-- ";
}

bool isOriginLine(std::string_view line) {
  return line.starts_with(" * Origin:");
}

}  // namespace

bool isStampLine(std::string_view line) {
  // "Posted 2026-12-24 22:05:09 +0100", digits where the pattern has 9.
  constexpr std::string_view PATTERN = "Posted 9999-99-99 99:99:99 +9999";
  static_assert(PATTERN.size() == STAMP_LINE_BYTES);
  line = trimmedEnd(line);
  if (line.size() != PATTERN.size()) return false;
  for (std::size_t i = 0; i < PATTERN.size(); ++i) {
    const char want = PATTERN[i];
    // Digits are not checked for range: month 99 fits too.
    const bool fits = want == '9'   ? isDigit(line[i])
                      : want == '+' ? line[i] == '+' || line[i] == '-'
                                    : line[i] == want;
    if (!fits) return false;
  }
  return true;
}

void ReturnKey::add(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto end = std::find_if(bytes.begin(), bytes.end(), isLineEnd);
    std::string_view piece = bytes.substr(0, static_cast<std::size_t>(end - bytes.begin()));
    bytes.remove_prefix(piece.size());
    if (!ended_ && !lineDropped_ && !lineDecided_) {
      // At least 1, since a line that reaches 97 bytes is settled at once. With 90 bytes held and
      // a piece of 20, 7 are held and the other 13 go straight to hash.
      const std::size_t room = HELD_BYTES + 1 - line_.size();
      line_.append(piece.substr(0, room));
      piece.remove_prefix(std::min(room, piece.size()));
      if (line_.size() > HELD_BYTES) settleLine(false);
    }
    if (!ended_ && lineDecided_) hash(piece);
    if (bytes.empty()) return;
    endLine();
    bytes.remove_prefix(1);
  }
}

void ReturnKey::endLine() {
  // Taken before settling, so that the line that ends the key is still reported once, with the key
  // unchanged by it.
  const bool endedBefore = ended_;
  if (!ended_ && !lineDropped_ && !lineDecided_) settleLine(true);
  if (!endedBefore && eachLineEnd_) eachLineEnd_(value());
  line_.clear();
  lineDecided_ = lineDropped_ = false;
  // A Ctrl-A at the very end of a line must not swallow the first byte of the next.
  dropNext_ = false;
}

void ReturnKey::settleLine(bool whole) {
  const std::string_view line = line_;
  if (atTop_) {
    const bool blank = std::all_of(line.begin(), line.end(), isBlank);
    if (isTopHeaderLine(line)) {
      // The rest of a header line longer than the held bytes is not held, and goes with it.
      lineDropped_ = !whole;
      return;
    }
    if (blank) {
      // Blanks add nothing to the key: a long run of them is no reason to decide the line.
      line_.clear();
      return;
    }
    atTop_ = false;
  }
  // A bare "---" counts only in a whole line, as more text may follow the held bytes; the other
  // two show by their first bytes.
  if ((whole && isTearLine(line)) || line.starts_with("--- ") || isOriginLine(line)) {
    ended_ = true;
    return;
  }
  if (whole && isStampLine(line)) stamp_ = std::string(trimmedEnd(line));
  hash(line);
  lineDecided_ = !whole;
}

void ReturnKey::hash(std::string_view bytes) {
  for (const char byte : bytes) {
    if (dropNext_) {
      dropNext_ = false;
    } else if (byte == CONTROL_A) {
      dropNext_ = true;
    } else if (!isBlank(byte)) {
      // Without the cast, a byte from 0x80 up could be sign-extended and flip the hash's upper
      // bits.
      hash_ = (hash_ ^ static_cast<unsigned char>(byte)) * FNV_PRIME;
      ++length_;
    }
  }
}

}  // namespace tolbrix::check
