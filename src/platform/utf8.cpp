#include "platform/utf8.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tolbrix {
namespace {

#if defined(__x86_64__) || defined(__i386__)

// The blocks are checked a pair of neighbouring bytes at a time, all pairs of a block at once.
// What can be wrong with a pair is one bit each; three tables give the faults that the high
// nibble of the first byte, its low nibble and the high nibble of the second leave possible, and
// the pair shows those that all three leave possible. Nibbles are enough: the second bytes that
// E0, ED, F0 and F4 forbid are 80 to 8F, 90 to 9F or A0 to BF, which their high nibbles tell apart.
constexpr std::uint8_t LEAD_CUT_SHORT = 1 << 0;       // 11xxxxxx, then 0xxxxxxx or 11xxxxxx
constexpr std::uint8_t LONE_CONTINUATION = 1 << 1;    // 0xxxxxxx, then 10xxxxxx
constexpr std::uint8_t OVERLONG_3 = 1 << 2;           // E0, then 80 to 9F
constexpr std::uint8_t ABOVE_MAX = 1 << 3;            // F4 to FF, then 90 to BF
constexpr std::uint8_t SURROGATE = 1 << 4;            // ED, then A0 to BF
constexpr std::uint8_t OVERLONG_2 = 1 << 5;           // C0 or C1, then 10xxxxxx
constexpr std::uint8_t OVERLONG_4_OR_ABOVE = 1 << 6;  // F0 or F5 to FF, then 80 to 8F
// 10xxxxxx, then 10xxxxxx: a fault but where the second is the third or fourth byte of a
// character, which the bytes two and three places before tell.
constexpr std::uint8_t TWO_CONTINUATIONS = 1 << 7;
// Faults that the first byte's high nibble tells alone, whatever its low nibble.
constexpr std::uint8_t ANY_LOW_NIBBLE = LEAD_CUT_SHORT | LONE_CONTINUATION | TWO_CONTINUATIONS;

using NibbleTable = std::array<std::uint8_t, 16>;

constexpr NibbleTable FIRST_HIGH = [] {
  NibbleTable faults{};
  for (std::size_t nibble = 0x0; nibble <= 0x7; ++nibble)
    faults[nibble] = LONE_CONTINUATION;  // ASCII
  for (std::size_t nibble = 0x8; nibble <= 0xB; ++nibble)
    faults[nibble] = TWO_CONTINUATIONS;
  faults[0xC] = LEAD_CUT_SHORT | OVERLONG_2;
  faults[0xD] = LEAD_CUT_SHORT;
  faults[0xE] = LEAD_CUT_SHORT | OVERLONG_3 | SURROGATE;
  faults[0xF] = LEAD_CUT_SHORT | ABOVE_MAX | OVERLONG_4_OR_ABOVE;
  return faults;
}();

constexpr NibbleTable FIRST_LOW = [] {
  NibbleTable faults{};
  faults.fill(ANY_LOW_NIBBLE);
  faults[0x0] |= OVERLONG_2 | OVERLONG_3 | OVERLONG_4_OR_ABOVE;  // C0, E0, F0
  faults[0x1] |= OVERLONG_2;                                     // C1
  faults[0x4] |= ABOVE_MAX;                                      // F4
  for (std::size_t nibble = 0x5; nibble <= 0xF; ++nibble)
    faults[nibble] |= ABOVE_MAX | OVERLONG_4_OR_ABOVE;  // F5 to FF
  faults[0xD] |= SURROGATE;                             // ED
  return faults;
}();

constexpr NibbleTable SECOND_HIGH = [] {
  NibbleTable faults{};
  faults.fill(LEAD_CUT_SHORT);  // ASCII, or a lead
  faults[0x8] =
      LONE_CONTINUATION | TWO_CONTINUATIONS | OVERLONG_2 | OVERLONG_3 | OVERLONG_4_OR_ABOVE;
  faults[0x9] = LONE_CONTINUATION | TWO_CONTINUATIONS | OVERLONG_2 | OVERLONG_3 | ABOVE_MAX;
  faults[0xA] = LONE_CONTINUATION | TWO_CONTINUATIONS | OVERLONG_2 | SURROGATE | ABOVE_MAX;
  faults[0xB] = faults[0xA];
  return faults;
}();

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

__attribute__((target("ssse3"))) __m128i load128(const unsigned char* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

__attribute__((target("ssse3"))) __m128i splat128(std::uint8_t byte) {
  return _mm_set1_epi8(static_cast<char>(byte));
}

// The faults of the 16 bytes of `bytes`, each with the bytes before it, which the block
// `previous` ends.
__attribute__((target("ssse3"))) __m128i faultsOf128(__m128i bytes, __m128i previous) {
  const __m128i nibble = splat128(0x0F);
  const __m128i first = _mm_alignr_epi8(bytes, previous, 15);
  const __m128i pair = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(load128(FIRST_HIGH.data()),
                                     _mm_and_si128(_mm_srli_epi16(first, 4), nibble)),
                    _mm_shuffle_epi8(load128(FIRST_LOW.data()), _mm_and_si128(first, nibble))),
      _mm_shuffle_epi8(load128(SECOND_HIGH.data()),
                       _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)));
  // A byte at or above 0xE0 wants a continuation two places on, one at or above 0xF0 three
  // places on; the saturating subtraction leaves the top bit set for those alone.
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(bytes, previous, 14), splat128(0xE0 - 0x80));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(bytes, previous, 13), splat128(0xF0 - 0x80));
  const __m128i wantsContinuation = _mm_and_si128(_mm_or_si128(third, fourth), splat128(0x80));
  // Where a continuation is wanted, two continuations in a row are right and anything else is
  // the fault: the exclusive or turns that bit around.
  return _mm_xor_si128(pair, wantsContinuation);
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

__attribute__((target("avx2"))) __m256i load256(const unsigned char* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// A table in both halves of a register, since a shuffle looks up within each half.
__attribute__((target("avx2"))) __m256i tableIn256(const NibbleTable& table) {
  return _mm256_broadcastsi128_si256(load128(table.data()));
}

// As faultsOf128, for 32 bytes.
__attribute__((target("avx2"))) __m256i faultsOf256(__m256i bytes, __m256i previous) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // The byte shifts work within each half of 16 bytes, so each half takes the bytes before it
  // from the 16 that precede it: the last half of the block before, or its own first.
  const __m256i before = _mm256_permute2x128_si256(previous, bytes, 0x21);
  const __m256i first = _mm256_alignr_epi8(bytes, before, 15);
  const __m256i pair = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(tableIn256(FIRST_HIGH),
                                           _mm256_and_si256(_mm256_srli_epi16(first, 4), nibble)),
                       _mm256_shuffle_epi8(tableIn256(FIRST_LOW), _mm256_and_si256(first, nibble))),
      _mm256_shuffle_epi8(tableIn256(SECOND_HIGH),
                          _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
  const __m256i third =
      _mm256_subs_epu8(_mm256_alignr_epi8(bytes, before, 14), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth =
      _mm256_subs_epu8(_mm256_alignr_epi8(bytes, before, 13), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i wantsContinuation =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(pair, wantsContinuation);
}

// As checkBlocksSsse3, in blocks of 32 bytes.
__attribute__((target("avx2"))) const unsigned char* checkBlocksAvx2(const unsigned char* at,
                                                                     const unsigned char* end,
                                                                     bool& sawHigh) {
  constexpr std::ptrdiff_t WIDTH = 32;
  if (end - at < WIDTH) return at;
  static constexpr auto LIMITS = goesOnPastLimits<WIDTH>();
  __m256i previous = _mm256_setzero_si256();
  __m256i goesOn = _mm256_setzero_si256();
  __m256i faults = _mm256_setzero_si256();
  __m256i seen = _mm256_setzero_si256();
  for (; end - at >= GROUP; at += GROUP) {
    const __m256i bytes0 = load256(at);
    const __m256i bytes1 = load256(at + WIDTH);
    const __m256i any = _mm256_or_si256(bytes0, bytes1);
    if (_mm256_movemask_epi8(any) == 0) {
      faults = _mm256_or_si256(faults, goesOn);
      goesOn = _mm256_setzero_si256();
    } else {
      seen = _mm256_or_si256(seen, any);
      faults = _mm256_or_si256(
          faults, _mm256_or_si256(faultsOf256(bytes0, previous), faultsOf256(bytes1, bytes0)));
      goesOn = _mm256_subs_epu8(bytes1, load256(LIMITS.data()));
    }
    previous = bytes1;
  }
  for (; end - at >= WIDTH; at += WIDTH) {
    const __m256i bytes = load256(at);
    seen = _mm256_or_si256(seen, bytes);
    faults = _mm256_or_si256(faults, faultsOf256(bytes, previous));
    previous = bytes;
  }
  sawHigh = sawHigh || _mm256_movemask_epi8(seen) != 0;
  if (!_mm256_testz_si256(faults, faults)) return nullptr;
  return startOfCutCharacter(at);
}

#endif

}  // namespace

bool runsHere(Utf8CheckPath path) {
  switch (path) {
    case Utf8CheckPath::PLAIN:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case Utf8CheckPath::SSSE3:
      return __builtin_cpu_supports("ssse3");
    case Utf8CheckPath::AVX2:
      return __builtin_cpu_supports("avx2");
#else
    case Utf8CheckPath::SSSE3:
    case Utf8CheckPath::AVX2:
      return false;
#endif
  }
  return false;
}

Utf8CheckPath fastestUtf8CheckPath() {
  static const Utf8CheckPath fastest = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
#endif
    for (const Utf8CheckPath path : {Utf8CheckPath::AVX2, Utf8CheckPath::SSSE3})
      if (runsHere(path)) return path;
    return Utf8CheckPath::PLAIN;
  }();
  return fastest;
}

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
#if defined(__x86_64__) || defined(__i386__)
    case Utf8CheckPath::SSSE3:
      checked = checkBlocksSsse3(at, end, multiByte_);
      break;
    case Utf8CheckPath::AVX2:
      checked = checkBlocksAvx2(at, end, multiByte_);
      break;
#else
    case Utf8CheckPath::SSSE3:
    case Utf8CheckPath::AVX2:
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
