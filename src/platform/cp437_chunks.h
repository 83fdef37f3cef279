// The conversion's path of chunks: UTF-8 checked and brought into code page 437 64 bytes at a
// time with the vectors of SSSE3, on x86-64 alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolbrix {

// The chunks of the SSSE3 path: 64 bytes, converted when the 16 bytes behind them can be read
// too, since the look-up of a character reads four bytes at once. A character that a chunk's end
// cuts is left to the next chunk, which begins with it.
inline constexpr std::ptrdiff_t CHUNK = 64;
inline constexpr std::ptrdiff_t CHUNK_ROOM = CHUNK + 16;

// Why the chunks ended.
enum class ChunksEnd {
  TEXT_END,   // fewer than CHUNK_ROOM bytes are left
  NOT_UTF8,   // the chunk is not UTF-8, and the plain path is to take its faults one by one
  FEW_LEADS,  // the chunk holds so few characters beyond ASCII that the plain loop is as quick
};

// A chunk with no more leads than these goes to the plain loop, which copies ASCII at once and
// takes a character in fewer steps than a chunk takes all its bytes; text where characters beyond
// ASCII are that rare goes on so a while, so the chunks wait for SPARSE_RUN bytes then.
inline constexpr int FEW_LEADS = 2;
inline constexpr std::ptrdiff_t SPARSE_RUN = 4 * CHUNK;

// Where the first character without a form that a chunk converts stands in the text and in the
// output, found only while none came before.
struct FirstNoForm {
  const unsigned char* in = nullptr;
  char* out = nullptr;
};

#if defined(__x86_64__)
// Converts the chunks from `at`, before which no character is left unfinished, while CHUNK_ROOM
// bytes are left before `stop`, into `out`, which it moves past what it wrote; counts what has no
// form in `unmapped`, and notes the first in `first` while `unmapped` is 0. Gives where the next
// character begins, at the start of the chunk that ended them or of the one behind the last, and
// why in `end`. Only for a processor with SSSE3 and POPCNT.
const unsigned char* convertChunksSsse3(const unsigned char* at, const unsigned char* stop,
                                        char*& out, std::uint64_t& unmapped, FirstNoForm& first,
                                        ChunksEnd& end);
#endif

}  // namespace tolbrix
