/*
 * Hashes a message's text into its body key while the text arrives in pieces of any size. add
 * holds back the first four bytes of a line until they rule out a tear line, and endLine settles
 * lines shorter than that. Once a tear line sets ended_, the key no longer changes.
 */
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

}  // namespace

std::uint64_t hashOf(std::string_view bytes, std::uint64_t hash) {
  for (const char byte : bytes)
    hash = hashed(hash, byte);
  return hash;
}

void BodyKey::add(std::string_view piece) {
  if (ended_) return;
  if (!lineGoesIn_) {
    // Pieces of 1, 2 and 5 bytes give the head 1, 2 and 1 bytes; the 4 left over are hashed below.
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
