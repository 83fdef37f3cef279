// The block transform of list-file lines, written once for vectors of any width with the
// compiler's vector types: each file that includes it takes one width, compiled for the
// processors that have it. Everything here is the including file's own, so that no function
// compiled for a wider vector can be the copy that the rest of the program calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "packet/layout.h"
#include "packet/line_blocks.h"

namespace tolbrix {
namespace {  // a copy in each file that includes it, compiled as that file is

// Vectors of WIDTH bytes: unaligned loads and stores, a byte found (a lane of ones where it
// stands), and the bytes with every CR and LF of `ends` turned into LINE_END, the larger of the
// byte and LINE_END there since both lie below it.
template <std::size_t WIDTH_BYTES>
struct Lanes {
  static constexpr std::size_t WIDTH = WIDTH_BYTES;
  // GCC takes the vector attribute in a typedef only, not in an alias.
  // NOLINTNEXTLINE(modernize-use-using)
  typedef unsigned char Vector __attribute__((vector_size(WIDTH_BYTES)));

  static Vector load(const char* from) {
    Vector bytes;
    std::memcpy(&bytes, from, WIDTH);
    return bytes;
  }
  static void store(char* to, Vector bytes) { std::memcpy(to, &bytes, WIDTH); }
  // The compiler's own cast, not std::bit_cast: a template of the library instantiated here
  // would be compiled for this file's vectors and could be the copy that others call.
  static Vector find(Vector bytes, char byte) {
    return __builtin_bit_cast(Vector, bytes == static_cast<unsigned char>(byte));
  }
  static Vector patched(Vector bytes, Vector ends) {
    const Vector lineEnds = ends & static_cast<unsigned char>(LINE_END);
    return bytes > lineEnds ? bytes : lineEnds;
  }
};
static_assert(static_cast<unsigned char>(LINE_END) > '\r' &&
              static_cast<unsigned char>(LINE_END) > '\n');

// A bit for each lane whose top bit is set, for the widths that the processor has.
#if defined(__SSE2__)
inline std::uint64_t bitsOf(Lanes<16>::Vector lanes) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(__builtin_bit_cast(__m128i, lanes)));
}
#endif
#if defined(__AVX2__)
inline std::uint64_t bitsOf(Lanes<32>::Vector lanes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(__builtin_bit_cast(__m256i, lanes)));
}
#endif

// The bytes from `from` put down at `to`, 16 at a time, patched: the pieces between the LFs that
// a block drops, which are mostly short.
inline void putPiece(const char* from, char* to) {
  using Piece = Lanes<16>;
  const Piece::Vector bytes = Piece::load(from);
  Piece::store(to, Piece::patched(bytes, Piece::find(bytes, '\r') | Piece::find(bytes, '\n')));
}

#if defined(__SSSE3__)
// For each set of the LFs that a group of 8 bytes drops (a bit for each), the shuffle that moves
// the bytes kept to the front of the low half of 16 bytes, and how many it keeps. Its bytes that
// keep nothing have the top bit set, which a shuffle of the high half, 8 more, keeps.
struct GroupDrops {
  alignas(16) unsigned char shuffles[256][16];
  unsigned char kept[256];
};

constexpr GroupDrops makeGroupDrops() {
  GroupDrops drops{};
  for (unsigned dropped = 0; dropped < 256; ++dropped) {
    unsigned char kept = 0;
    for (unsigned char byte = 0; byte < 8; ++byte) {
      if ((dropped >> byte & 1) == 0) drops.shuffles[dropped][kept++] = byte;
    }
    drops.kept[dropped] = kept;
    for (unsigned char rest = kept; rest < 16; ++rest)
      drops.shuffles[dropped][rest] = 0x80;
  }
  return drops;
}

inline constexpr GroupDrops GROUP_DROPS = makeGroupDrops();

// Puts the block of `halves` down at `to` without the bytes that `dropped` marks, 8 bytes at a
// time without a branch, straight from the registers. Gives how many bytes it put down.
inline std::size_t putWithout(const __m128i (&halves)[LINE_BLOCK_BYTES / 16], char* to,
                              std::uint64_t dropped) {
  const __m128i highHalf = _mm_set1_epi8(8);
  const auto shuffle = [](unsigned drops) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(GROUP_DROPS.shuffles[drops]));
  };
  std::size_t kept = 0;
  for (std::size_t half = 0; half < LINE_BLOCK_BYTES / 16; ++half) {
    const auto low = static_cast<unsigned>(dropped >> (half * 16) & 0xFF);
    const auto high = static_cast<unsigned>(dropped >> (half * 16 + 8) & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + kept),
                     _mm_shuffle_epi8(halves[half], shuffle(low)));
    kept += GROUP_DROPS.kept[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + kept),
                     _mm_shuffle_epi8(halves[half], _mm_add_epi8(shuffle(high), highHalf)));
    kept += GROUP_DROPS.kept[high];
  }
  return kept;
}
#endif

// The number of bits set, in a few steps of plain arithmetic: the instruction for it is not in
// every processor of the architecture, and a call to the compiler's own would cost more.
inline std::size_t bitCount(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<std::size_t>((bits * 0x0101010101010101) >> 56);
}

// takePlainLines for lines of at most `maxLineBytes`, with vectors of WIDTH bytes.
//
// The blocks follow each other at fixed places, so that the processor can look at the next
// while it finishes this one: nothing of a block waits for the lines of the block before. Each
// block is put down whole but for the LF of each CR LF; the lines count where they end, and a
// line that goes on into the next block is put down as it goes.
template <std::size_t WIDTH>
PlainLines takePlainLinesIn(const char* in, std::size_t count, char* out, std::size_t room,
                            std::size_t mostLines, std::size_t maxLineBytes) {
  using Lane = Lanes<WIDTH>;
  using Vector = typename Lane::Vector;
  constexpr std::size_t BLOCK = LINE_BLOCK_BYTES;
  constexpr std::size_t LANES = BLOCK / WIDTH;
  constexpr char CR = '\r';
  constexpr char LF = '\n';
  PlainLines taken{0, 0, 0};   // the whole lines so far
  std::uint64_t crBefore = 0;  // 1 when the block before ended in a CR
  // Two blocks: the pieces of a block that a CR LF splits are read again from where they begin,
  // and the byte behind a block is looked at.
  for (std::size_t at = 0, put = 0; count - at >= 2 * BLOCK && room - put >= 2 * BLOCK;
       at += BLOCK) {
    Vector bytes[LANES];
    Vector ends[LANES];
    Vector textEnds{};
    std::uint64_t crBits = 0;
    std::uint64_t endBits = 0;
    for (std::size_t lane = 0; lane < LANES; ++lane) {
      bytes[lane] = Lane::load(in + at + lane * WIDTH);
      const Vector crs = Lane::find(bytes[lane], CR);
      ends[lane] = crs | Lane::find(bytes[lane], LF);
      textEnds |= Lane::find(bytes[lane], TEXT_END);
      crBits |= bitsOf(crs) << (lane * WIDTH);
      endBits |= bitsOf(ends[lane]) << (lane * WIDTH);
    }
    const std::uint64_t lfBits = endBits & ~crBits;
    const std::uint64_t pairedLfs = lfBits & ((crBits << 1) | crBefore);
    crBefore = crBits >> 63;
    std::uint64_t lineEnds = endBits & ~pairedLfs;
    // A TEXT_END is rare: its place is found only when the block holds one, and the lines that
    // end before it are the last taken.
    bool last = false;
    if (bitsOf(textEnds) != 0) {
      std::uint64_t textEndBits = 0;
      for (std::size_t lane = 0; lane < LANES; ++lane)
        textEndBits |= bitsOf(Lane::find(bytes[lane], TEXT_END)) << (lane * WIDTH);
      lineEnds &= (textEndBits & (0 - textEndBits)) - 1;
      last = true;
    }
    // Only as many lines as are still wanted.
    std::size_t lines = bitCount(lineEnds);
    if (lines >= mostLines - taken.lines) {
      for (; lines > mostLines - taken.lines; --lines)
        lineEnds &= ~(std::uint64_t{1} << (63 - __builtin_clzll(lineEnds)));
      last = true;
    }
    // The first line that ends here began in an earlier block, or right after its end; an LF that
    // its line end dropped counts to it, which errs on the short side.
    if (lineEnds != 0 &&
        at + static_cast<std::size_t>(__builtin_ctzll(lineEnds)) - taken.read >= maxLineBytes) {
      break;
    }
    if (lineEnds == 0 && at + BLOCK - taken.read >= maxLineBytes) break;
    const std::size_t blockPut = put;
#if defined(__SSSE3__)
    // The block, patched, without the LFs of its CR LFs.
    Vector patched[LANES];
    for (std::size_t lane = 0; lane < LANES; ++lane)
      patched[lane] = Lane::patched(bytes[lane], ends[lane]);
    std::size_t droppedSoFar = 0;
    if (pairedLfs == 0) {
      for (std::size_t lane = 0; lane < LANES; ++lane)
        Lane::store(out + put + lane * WIDTH, patched[lane]);
    } else {
      __m128i halves[BLOCK / 16];
      std::memcpy(halves, patched, BLOCK);
      droppedSoFar = BLOCK - putWithout(halves, out + put, pairedLfs);
    }
#else
    // The block, the first piece up to the first LF dropped from the block as it was read.
    for (std::size_t lane = 0; lane < LANES; ++lane)
      Lane::store(out + put + lane * WIDTH, Lane::patched(bytes[lane], ends[lane]));
    // Each further piece, from behind an LF left out up to the next, moved up by the LFs left
    // out before it. The pieces do not wait for each other, and each puts down the bytes in
    // front of the next, which puts its own over what the one before put down past its end.
    std::size_t droppedSoFar = 0;
    for (std::uint64_t left = pairedLfs; left != 0; ++droppedSoFar) {
      const auto drop = static_cast<std::size_t>(__builtin_ctzll(left));
      left &= left - 1;
      const std::size_t next = left == 0 ? BLOCK : static_cast<std::size_t>(__builtin_ctzll(left));
      char* const to = out + blockPut + drop - droppedSoFar;
      for (std::size_t from = drop + 1; from < next; from += 16)
        putPiece(in + at + from, to + (from - drop - 1));
    }
#endif
    put += BLOCK - droppedSoFar;
    if (lineEnds != 0) {
      // The lines taken end after the last line end here, with the LF of its CR LF, which may
      // be the first byte of the next block.
      const auto lastEnd = static_cast<std::size_t>(63 - __builtin_clzll(lineEnds));
      const std::size_t endsBefore = lastEnd + 1;
      const std::uint64_t droppedBefore =
          endsBefore == 64 ? pairedLfs : pairedLfs & ((std::uint64_t{1} << endsBefore) - 1);
      const bool crLf = in[at + lastEnd] == CR && in[at + endsBefore] == LF;
      taken = {at + endsBefore + (crLf ? 1 : 0), blockPut + endsBefore - bitCount(droppedBefore),
               taken.lines + lines};
    }
    if (last) break;
  }
  return taken;
}

}  // namespace
}  // namespace tolbrix
