#include "check/body_key.h"

#include <algorithm>

namespace tolbrix::check {
namespace {

constexpr std::uint64_t FNV_PRIME = 0x100000001B3;
constexpr char CONTROL_A = '\x01';

bool leftOut(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == '\0';
}

std::uint64_t hashed(std::uint64_t hash, char byte) {
  return (hash ^ static_cast<unsigned char>(byte)) * FNV_PRIME;
}

enum class TopLine { UNDECIDED, HEADER, BLANK, TEXT };

bool sameLetters(std::string_view text, std::string_view upperWord) {
  return std::equal(text.begin(), text.end(), upperWord.begin(), [](char a, char b) {
    return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
  });
}

bool isWordByte(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-';
}

// What a line at the top of a text is, by its first bytes; `whole` when they are all of it.
TopLine kindOfTopLine(std::string_view head, std::size_t most, bool whole) {
  if (std::all_of(head.begin(), head.end(), leftOut)) {
    return whole ? TopLine::BLANK : TopLine::UNDECIDED;
  }
  bool mayBe = false;
  for (const std::string_view word : {"TO:", "FROM:", "SUBJECT:"}) {
    const std::size_t length = std::min(head.size(), word.size());
    if (!sameLetters(head.substr(0, length), word.substr(0, length))) continue;
    if (length == word.size()) return TopLine::HEADER;
    mayBe = true;
  }
  if (head.front() == '@') {
    const auto end = std::find_if_not(head.begin() + 1, head.end(), isWordByte);
    if (end != head.end())
      return *end == ':' && end - head.begin() > 1 ? TopLine::HEADER : TopLine::TEXT;
    mayBe = mayBe || head.size() < most;
  }
  return mayBe && !whole ? TopLine::UNDECIDED : TopLine::TEXT;
}

}  // namespace

std::uint64_t hashOf(std::string_view bytes, std::uint64_t hash) {
  for (const char byte : bytes)
    hash = hashed(hash, byte);
  return hash;
}

void BodyKey::add(std::string_view piece) {
  if (atTop_) {
    piece = passTop(piece);
    if (atTop_) return;
  }
  addToLine(piece);
}

std::string_view BodyKey::passTop(std::string_view piece) {
  if (dropLine_) return {};
  for (std::size_t at = 0; at < piece.size(); ++at) {
    // Blanks past the head of a blank line add nothing to it.
    if (topHead_.size() < TOP_HEAD_BYTES || !leftOut(piece[at])) topHead_ += piece[at];
    switch (kindOfTopLine(topHead_, TOP_HEAD_BYTES, false)) {
      case TopLine::UNDECIDED:
      case TopLine::BLANK:
        break;
      case TopLine::HEADER:
        dropLine_ = true;
        return {};
      case TopLine::TEXT: {
        atTop_ = false;
        const std::string head = std::move(topHead_);
        addToLine(head);
        return piece.substr(at + 1);
      }
    }
  }
  return {};
}

void BodyKey::addToLine(std::string_view piece) {
  if (ended_) return;
  if (!lineGoesIn_) {
    const std::size_t taken = std::min(HEAD_BYTES - headLength_, piece.size());
    std::copy_n(piece.data(), taken, head_.data() + headLength_);
    headLength_ += taken;
    piece.remove_prefix(taken);
    if (headLength_ < HEAD_BYTES) return;
    const std::string_view head(head_.data(), headLength_);
    if (head == "--- ") {
      ended_ = true;
      return;
    }
    lineGoesIn_ = true;
    hash(head);
  }
  hash(piece);
}

void BodyKey::endLine() {
  if (atTop_) {
    if (!dropLine_ && kindOfTopLine(topHead_, TOP_HEAD_BYTES, true) == TopLine::TEXT) {
      atTop_ = false;
      addToLine(topHead_);
    }
    topHead_.clear();
    dropLine_ = false;
    if (atTop_) return;
  }
  if (!ended_ && !lineGoesIn_) {
    const std::string_view head(head_.data(), headLength_);
    if (head == "---" || head == "-- ") {
      ended_ = true;
    } else {
      hash(head);
    }
  }
  headLength_ = 0;
  lineGoesIn_ = false;
  // The line end was the byte after a Ctrl-A at the end of the line.
  dropNext_ = false;
}

void BodyKey::hash(std::string_view bytes) {
  for (const char byte : bytes) {
    // The flag outlives the call, so a Ctrl-A at the end of one piece still drops the first byte
    // of the next.
    if (dropNext_) {
      dropNext_ = false;
    } else if (byte == CONTROL_A) {
      dropNext_ = true;
    } else if (!leftOut(byte)) {
      hash_ = hashed(hash_, byte);
    }
  }
}

}  // namespace tolbrix::check
