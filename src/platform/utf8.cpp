#include "platform/utf8.h"

#include <algorithm>

namespace tolbrix {

bool Utf8Check::feed(std::string_view piece) {
  const auto* at = reinterpret_cast<const unsigned char*>(piece.data());
  const auto* const end = at + piece.size();
  if (!valid_) return false;
  if (heldBytes_ > 0) {
    // The character cut off before, finished with the first bytes of this piece.
    std::array<unsigned char, 6> joined{};
    const std::size_t taken = std::min(piece.size(), joined.size() - heldBytes_);
    std::copy_n(held_.begin(), heldBytes_, joined.begin());
    std::copy_n(at, taken, joined.begin() + static_cast<std::ptrdiff_t>(heldBytes_));
    const Utf8Decoded decoded = decodeUtf8(joined.data(), joined.data() + heldBytes_ + taken);
    if (decoded.step == Utf8Step::NOT_UTF8) {
      valid_ = false;
      return false;
    }
    if (decoded.step == Utf8Step::CUT_OFF) {
      std::copy_n(joined.begin(), decoded.length, held_.begin());
      heldBytes_ = decoded.length;
      return true;
    }
    at += decoded.length - heldBytes_;
    heldBytes_ = 0;
  }
  for (;;) {
    at = skipAscii(at, end);
    if (at == end) return true;
    multiByte_ = true;
    // Most characters lie whole in the piece: their bytes are checked without taking their
    // code point.
    const Utf8Lead lead = utf8Lead(*at);
    if (lead.length == 0) break;
    if (end - at < lead.length) {
      const Utf8Decoded decoded = decodeUtf8(at, end);
      if (decoded.step == Utf8Step::NOT_UTF8) break;
      std::copy_n(at, decoded.length, held_.begin());
      heldBytes_ = decoded.length;
      return true;
    }
    if (at[1] < lead.low || at[1] > lead.high) break;
    bool whole = true;
    for (std::size_t i = 2; i < lead.length; ++i)
      whole = whole && (at[i] & 0xC0) == CONTINUATION_LOW;
    if (!whole) break;
    at += lead.length;
  }
  valid_ = false;
  return false;
}

}  // namespace tolbrix
