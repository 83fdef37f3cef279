// UTF-8 in the strict sense: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
// The small functions are here whole, since the passes over a list file call them for every
// character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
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
#if defined(__SSE2__)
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
// (SSSE3) or 32 bytes (AVX2) at once with the plain loop for the bytes that fill no block. A check
// takes the fastest that the processor has; tests hold each against the plain loop.
enum class Utf8CheckPath { PLAIN, SSSE3, AVX2 };

// Whether the processor that runs the program can take the path.
bool runsHere(Utf8CheckPath path);
// The fastest path that runs here, found once.
Utf8CheckPath fastestUtf8CheckPath();

// Tells whether a text is UTF-8, fed in pieces of any size: a character cut by the end of one
// piece goes on in the next.
class Utf8Check {
 public:
  Utf8Check() : path_(fastestUtf8CheckPath()) {}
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

}  // namespace tolbrix
