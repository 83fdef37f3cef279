// UTF-8 in the strict sense: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
// The small functions are here whole, since the passes over a list file call them for every
// character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/processor.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tolbrix {

// What a byte says as the first of a sequence. The range of the second byte is what keeps out
// overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED) and code points above U+10FFFF
// (after 0xF4); every later byte lies in 0x80 to 0xBF.
struct Utf8Lead {
  std::uint8_t length;  // 0 for a byte that begins no sequence
  std::uint8_t low;
  std::uint8_t high;
};

inline constexpr unsigned char CONTINUATION_LOW = 0x80;
inline constexpr unsigned char CONTINUATION_HIGH = 0xBF;

constexpr Utf8Lead utf8Lead(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte < 0xC2) return {0, 0, 0};  // a continuation byte, or an overlong two-byte form
  if (byte < 0xE0) return {2, CONTINUATION_LOW, CONTINUATION_HIGH};
  if (byte == 0xE0) return {3, 0xA0, CONTINUATION_HIGH};
  if (byte == 0xED) return {3, CONTINUATION_LOW, 0x9F};
  if (byte < 0xF0) return {3, CONTINUATION_LOW, CONTINUATION_HIGH};
  if (byte == 0xF0) return {4, 0x90, CONTINUATION_HIGH};
  if (byte < 0xF4) return {4, CONTINUATION_LOW, CONTINUATION_HIGH};
  if (byte == 0xF4) return {4, CONTINUATION_LOW, 0x8F};
  return {0, 0, 0};
}

// What one place of a text holds, read as UTF-8.
enum class Utf8Step {
  CHARACTER,  // a whole character
  NOT_UTF8,   // a byte that begins no well-formed sequence there
  CUT_OFF,    // the start of a character whose last bytes lie past the end of the text
};

struct Utf8Decoded {
  Utf8Step step;
  std::size_t length;  // the bytes taken: the character's, 1 for a byte that is not UTF-8, or
                       // those there are of a character cut off
  char32_t character;  // for CHARACTER
};

// Reads the character that begins at `at`, with bytes up to `end` to read from.
inline Utf8Decoded decodeUtf8(const unsigned char* at, const unsigned char* end) {
  const unsigned char first = *at;
  const Utf8Lead lead = utf8Lead(first);
  if (lead.length == 1) return {Utf8Step::CHARACTER, 1, first};
  if (lead.length == 0) return {Utf8Step::NOT_UTF8, 1, 0};
  // The lead byte keeps 5, 4 or 3 bits for sequences of 2, 3 or 4 bytes.
  char32_t character = first & (0x7FU >> lead.length);
  unsigned char low = lead.low;
  unsigned char high = lead.high;
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (at + i == end) return {Utf8Step::CUT_OFF, i, 0};
    const unsigned char next = at[i];
    if (next < low || next > high) return {Utf8Step::NOT_UTF8, 1, 0};
    character = (character << 6) | (next & 0x3FU);
    low = CONTINUATION_LOW, high = CONTINUATION_HIGH;
  }
  return {Utf8Step::CHARACTER, lead.length, character};
}

// The first byte from `at` that is not ASCII, or `end`: texts are mostly ASCII, so this is where
// a pass over them spends its time. It looks at 16 bytes at a time where it can, and at 64 once
// a run of ASCII goes on.
inline const unsigned char* skipAscii(const unsigned char* at, const unsigned char* end) {
#if defined(__x86_64__)
  const auto load = [](const unsigned char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  // The top bit of a byte is set for every byte that is not ASCII.
  while (end - at >= 16) {
    const int mask = _mm_movemask_epi8(load(at));
    if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
    at += 16;
    while (end - at >= 64 &&
           _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(load(at), load(at + 16)),
                                          _mm_or_si128(load(at + 32), load(at + 48)))) == 0)
      at += 64;
  }
#endif
  while (at != end && *at < 0x80)
    ++at;
  return at;
}

// The ways Utf8Check::feed can go through a piece: the plain loop alone, or blocks of 16 bytes
// (SSSE3) with the plain loop for the bytes that fill no block. (Blocks of 32 bytes with AVX2
// took a few milliseconds off the check of 100 MB, which no run showed in its time.) A check
// takes the fastest that the processor has; tests hold each against the plain loop.
enum class Utf8CheckPath { PLAIN, SSSE3 };

constexpr FastPaths<Utf8CheckPath, 2> pathsOf(Utf8CheckPath /*kind*/) {
  return {
      {{{Utf8CheckPath::SSSE3, Instructions::SSSE3}, {Utf8CheckPath::PLAIN, Instructions::NONE}}}};
}

// Tells whether a text is UTF-8, fed in pieces of any size: a character cut by the end of one
// piece goes on in the next.
class Utf8Check {
 public:
  Utf8Check() : path_(fastestPath<Utf8CheckPath>()) {}
  // Takes the path given, which must run here.
  explicit Utf8Check(Utf8CheckPath path) : path_(path) {}

  // Takes the next piece; false once the bytes so far cannot be UTF-8, and from then on.
  bool feed(std::string_view piece);

  // The bytes so far are UTF-8, but perhaps for a character that the next piece would finish.
  bool validSoFar() const { return valid_; }
  // The bytes so far are UTF-8 and end with a whole character.
  bool whole() const { return valid_ && heldBytes_ == 0; }
  // A character of more than one byte was among them.
  bool sawMultiByte() const { return multiByte_; }

 private:
  bool feedPlain(const unsigned char* at, const unsigned char* end);

  Utf8CheckPath path_;
  bool valid_ = true;
  bool multiByte_ = false;
  std::array<unsigned char, 3> held_{};  // the start of a character cut by the piece's end
  std::size_t heldBytes_ = 0;
};

#if defined(__x86_64__)

// The check of UTF-8 in blocks of 16 bytes at once, for Utf8Check and the conversion into code
// page 437, in functions for processors with SSSE3.
namespace utf8_blocks {

// The blocks are checked a pair of neighbouring bytes at a time, all pairs of a block at once.
// What can be wrong with a pair is one bit each; three tables give the faults that the high
// nibble of the first byte, its low nibble and the high nibble of the second leave possible, and
// the pair shows those that all three leave possible. Nibbles are enough: the second bytes that
// E0, ED, F0 and F4 forbid are 80 to 8F, 90 to 9F or A0 to BF, which their high nibbles tell apart.
inline constexpr std::uint8_t LEAD_CUT_SHORT = 1 << 0;       // 11xxxxxx, then 0xxxxxxx or 11xxxxxx
inline constexpr std::uint8_t LONE_CONTINUATION = 1 << 1;    // 0xxxxxxx, then 10xxxxxx
inline constexpr std::uint8_t OVERLONG_3 = 1 << 2;           // E0, then 80 to 9F
inline constexpr std::uint8_t ABOVE_MAX = 1 << 3;            // F4 to FF, then 90 to BF
inline constexpr std::uint8_t SURROGATE = 1 << 4;            // ED, then A0 to BF
inline constexpr std::uint8_t OVERLONG_2 = 1 << 5;           // C0 or C1, then 10xxxxxx
inline constexpr std::uint8_t OVERLONG_4_OR_ABOVE = 1 << 6;  // F0 or F5 to FF, then 80 to 8F
// 10xxxxxx, then 10xxxxxx: a fault but where the second is the third or fourth byte of a
// character, which the bytes two and three places before tell.
inline constexpr std::uint8_t TWO_CONTINUATIONS = 1 << 7;
// Faults that the first byte's high nibble tells alone, whatever its low nibble.
inline constexpr std::uint8_t ANY_LOW_NIBBLE =
    LEAD_CUT_SHORT | LONE_CONTINUATION | TWO_CONTINUATIONS;

using NibbleTable = std::array<std::uint8_t, 16>;

inline constexpr NibbleTable FIRST_HIGH = [] {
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

inline constexpr NibbleTable FIRST_LOW = [] {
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

inline constexpr NibbleTable SECOND_HIGH = [] {
  NibbleTable faults{};
  faults.fill(LEAD_CUT_SHORT);  // ASCII, or a lead
  faults[0x8] =
      LONE_CONTINUATION | TWO_CONTINUATIONS | OVERLONG_2 | OVERLONG_3 | OVERLONG_4_OR_ABOVE;
  faults[0x9] = LONE_CONTINUATION | TWO_CONTINUATIONS | OVERLONG_2 | OVERLONG_3 | ABOVE_MAX;
  faults[0xA] = LONE_CONTINUATION | TWO_CONTINUATIONS | OVERLONG_2 | SURROGATE | ABOVE_MAX;
  faults[0xB] = faults[0xA];
  return faults;
}();

__attribute__((target("ssse3"))) inline __m128i load128(const unsigned char* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

__attribute__((target("ssse3"))) inline __m128i splat128(std::uint8_t byte) {
  return _mm_set1_epi8(static_cast<char>(byte));
}

// The faults of the 16 bytes of `bytes`, each with the bytes before it, which the block
// `previous` ends.
__attribute__((target("ssse3"))) inline __m128i faultsOf128(__m128i bytes, __m128i previous) {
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

}  // namespace utf8_blocks

#endif

}  // namespace tolbrix
