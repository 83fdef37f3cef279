#include "packet/line_blocks.h"

#include <cstdint>
#include <cstring>

#include "packet/layout.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tolbrix {

#if defined(__x86_64__)
namespace {

// Vectors of WIDTH bytes, in the compiler's vector types: unaligned loads and stores, a byte found
// (a lane of ones where it stands), and the bytes with every CR and LF of `ends` turned into
// LINE_END, the larger of the byte and LINE_END there since both lie below it.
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

// A bit for each lane whose top bit is set.
std::uint64_t bitsOf(Lanes<16>::Vector lanes) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(__builtin_bit_cast(__m128i, lanes)));
}

// The bytes from `from` put down at `to`, 16 at a time, patched: the pieces between the LFs that
// a block drops, which are mostly short.
void putPiece(const char* from, char* to) {
  using Piece = Lanes<16>;
  const Piece::Vector bytes = Piece::load(from);
  Piece::store(to, Piece::patched(bytes, Piece::find(bytes, '\r') | Piece::find(bytes, '\n')));
}

// The number of bits set, in a few steps of plain arithmetic: the instruction for it is not in
// every processor of the architecture, and a call to the compiler's own would cost more.
std::size_t bitCount(std::uint64_t bits) {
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
#endif

PlainLines takePlainLines(LinePath path, const char* in, std::size_t count, char* out,
                          std::size_t room, std::size_t mostLines) {
  switch (path) {
    case LinePath::PLAIN:
      break;
    case LinePath::SSE2:
#if defined(__x86_64__)
      return takePlainLinesIn<16>(in, count, out, room, mostLines, MAX_LINE_BYTES);
#else
      // No vectors here: the plain loop takes every line.
      (void)in, (void)count, (void)out, (void)room, (void)mostLines;
      break;
#endif
  }
  return {0, 0, 0};
}

}  // namespace tolbrix
