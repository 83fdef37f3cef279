#include "check/text_scan.h"

#include <algorithm>
#include <string>

#include "packet/layout.h"

namespace tolbrix::check {
namespace {

constexpr std::string_view FILL_BYTES{" \0", 2};

}  // namespace

TextScan::TextScan(PacketVisitor& visitor, std::uint64_t /*message*/, std::uint64_t /*offset*/,
                   TextWanted text)
    : visitor_(visitor), wanted_(text) {}

void TextScan::scan(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(LINE_END);
    takePiece(bytes.substr(0, end));
    if (end == std::string_view::npos) return;
    endLine();
    bytes.remove_prefix(end + 1);
  }
}

void TextScan::takePiece(std::string_view piece) {
  if (piece.empty()) return;
  // Trailing NULs and blanks wait: behind the last line end they are the fill, not text.
  const std::size_t last = piece.find_last_not_of(FILL_BYTES);
  if (last == std::string_view::npos) {
    withheld_ += piece.size();
    return;
  }
  content_ = true;
  if (wanted_ == TextWanted::YES) {
    giveBlanks(withheld_);
    giveText(piece.substr(0, last + 1));
  }
  withheld_ = piece.size() - last - 1;
}

void TextScan::giveText(std::string_view piece) {
  if (piece.find('\0') == std::string_view::npos) {
    visitor_.textPiece(piece);
    return;
  }
  std::string blanked(piece);
  std::replace(blanked.begin(), blanked.end(), '\0', ' ');
  visitor_.textPiece(blanked);
}

void TextScan::giveBlanks(std::uint64_t count) {
  static const std::string BLANKS(256, ' ');
  for (; count > 0;) {
    const std::size_t now = std::min<std::uint64_t>(count, BLANKS.size());
    visitor_.textPiece(std::string_view(BLANKS).substr(0, now));
    count -= now;
  }
}

void TextScan::endLine() {
  if (wanted_ == TextWanted::YES) {
    giveBlanks(withheld_);
    visitor_.lineEnds();
  }
  withheld_ = 0;
  content_ = false;
  ++lines_;
}

std::uint64_t TextScan::finish() {
  // A last line without 0xE3 ends at its last byte before the fill.
  if (content_) {
    if (wanted_ == TextWanted::YES) visitor_.lineEnds();
    ++lines_;
  }
  return lines_;
}

}  // namespace tolbrix::check
