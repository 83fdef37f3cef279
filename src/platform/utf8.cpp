#include "platform/utf8.h"

#include <algorithm>

namespace tolbrix {
namespace {

#if defined(__x86_64__)

using namespace utf8_blocks;

// A byte above these in the last three places of a block begins a character that goes on past
// the block: a lead of four bytes three places before the end, one of three or four two places
// before, and any lead in the last place.
template <std::size_t WIDTH>
constexpr std::array<std::uint8_t, WIDTH> goesOnPastLimits() {
  std::array<std::uint8_t, WIDTH> limits{};
  limits.fill(0xFF);
  limits[WIDTH - 3] = 0xF0 - 1;
  limits[WIDTH - 2] = 0xE0 - 1;
  limits[WIDTH - 1] = 0xC0 - 1;
  return limits;
}

// The blocks go in groups of 64 bytes, and a group of ASCII alone is passed over at once. A test
// for each block would pass over more, but mixed text puts ASCII blocks and others in no order
// the processor can foresee, and a wrong guess takes longer than the check of a block.
constexpr std::ptrdiff_t GROUP = 64;

// Where a block check of the bytes before `at` leaves off: at the lead of a character that the
// last block cut, which the plain loop finishes with the bytes behind.
const unsigned char* startOfCutCharacter(const unsigned char* at) {
  if (at[-1] >= 0xC0) return at - 1;
  if (at[-2] >= 0xE0) return at - 2;
  if (at[-3] >= 0xF0) return at - 3;
  return at;
}

// Checks the blocks of 16 bytes from `at`, which begins a character, up to `end`. Gives nullptr
// for bytes that cannot be UTF-8, or else where the plain loop goes on: past the last block, or
// at the lead of a character that it cut. `sawHigh` is set for a byte beyond ASCII.
__attribute__((target("ssse3"))) const unsigned char* checkBlocksSsse3(const unsigned char* at,
                                                                       const unsigned char* end,
                                                                       bool& sawHigh) {
  constexpr std::ptrdiff_t WIDTH = 16;
  if (end - at < WIDTH) return at;
  static constexpr auto LIMITS = goesOnPastLimits<WIDTH>();
  __m128i previous = _mm_setzero_si128();  // as good as ASCII before the first block
  __m128i goesOn = _mm_setzero_si128();
  __m128i faults = _mm_setzero_si128();
  __m128i seen = _mm_setzero_si128();
  for (; end - at >= GROUP; at += GROUP) {
    const __m128i bytes0 = load128(at);
    const __m128i bytes1 = load128(at + WIDTH);
    const __m128i bytes2 = load128(at + 2 * WIDTH);
    const __m128i bytes3 = load128(at + 3 * WIDTH);
    const __m128i any = _mm_or_si128(_mm_or_si128(bytes0, bytes1), _mm_or_si128(bytes2, bytes3));
    if (_mm_movemask_epi8(any) == 0) {
      // ASCII cannot finish a character that the block before began.
      faults = _mm_or_si128(faults, goesOn);
      goesOn = _mm_setzero_si128();
    } else {
      seen = _mm_or_si128(seen, any);
      faults = _mm_or_si128(
          faults,
          _mm_or_si128(_mm_or_si128(faultsOf128(bytes0, previous), faultsOf128(bytes1, bytes0)),
                       _mm_or_si128(faultsOf128(bytes2, bytes1), faultsOf128(bytes3, bytes2))));
      goesOn = _mm_subs_epu8(bytes3, load128(LIMITS.data()));
    }
    previous = bytes3;
  }
  for (; end - at >= WIDTH; at += WIDTH) {
    const __m128i bytes = load128(at);
    seen = _mm_or_si128(seen, bytes);
    faults = _mm_or_si128(faults, faultsOf128(bytes, previous));
    previous = bytes;
  }
  sawHigh = sawHigh || _mm_movemask_epi8(seen) != 0;
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) != 0xFFFF) return nullptr;
  return startOfCutCharacter(at);
}

#endif

}  // namespace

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
  const unsigned char* checked = at;
  switch (path_) {
    case Utf8CheckPath::PLAIN:
      break;
#if defined(__x86_64__)
    case Utf8CheckPath::SSSE3:
      checked = checkBlocksSsse3(at, end, multiByte_);
      break;
#else
    case Utf8CheckPath::SSSE3:
      break;
#endif
  }
  if (checked == nullptr) {
    valid_ = false;
    return false;
  }
  return feedPlain(checked, end);
}

// Checks from `at`, which begins a character, to the end of the piece, a character at a time.
bool Utf8Check::feedPlain(const unsigned char* at, const unsigned char* end) {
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
