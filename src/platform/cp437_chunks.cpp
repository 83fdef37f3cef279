#include "platform/cp437_chunks.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstring>

#include "platform/cp437_map.h"
#include "platform/utf8.h"

namespace tolbrix {
namespace {

using namespace cp437_map;

// The entry of a character of two or three bytes, which must be UTF-8, read from its first four
// bytes (the first in the lowest byte of `bytes`). Both lengths take the same steps, with no
// branch: mixed text puts characters of two and of three bytes in no order the processor can
// foresee, and a wrong guess for each costs more than the steps of both.
unsigned char entryOfValid(std::uint32_t bytes) {
  const std::uint32_t lead = bytes & 0xFF;
  const std::uint32_t second = (bytes >> 8) & 0x3F;
  const std::uint32_t third = (bytes >> 16) & 0x3F;
  // All ones for a lead of three bytes (0xE0 to 0xEF), none for one of two.
  const std::uint32_t threeBytes = 0U - (lead >> 5 & 1);
  const std::uint32_t slot =
      (((lead & 0x0F) << 6 | second) & threeBytes) | (lead & 0x1F & ~threeBytes);
  const std::uint32_t last = (third & threeBytes) | (second & ~threeBytes);
  return FORM_INDEX.entries[FORM_INDEX.pageOf[slot]][last];
}

// Whether any UTF-8 character that the lead byte begins has an entry other than NO_FORM_ENTRY:
// those are looked up one by one, and every other character becomes "?" with no look. The pages
// of what is no character do not count, since the check of a chunk keeps those out.
constexpr bool mayHaveForm(unsigned lead) {
  const auto pageHasForm = [](std::size_t slot) {
    const std::uint8_t page = FORM_INDEX.pageOf[slot];
    return page != NO_FORM_PAGE && page != NO_CHARACTER_PAGE;
  };
  if (lead >= 0xC0 && lead < 0xE0) return pageHasForm(lead & 0x1F);
  if (lead < 0xE0 || lead >= 0xF0) return false;
  for (std::size_t slot = (lead & 0x0F) << 6; slot < ((lead & 0x0F) + 1) << 6; ++slot)
    if (pageHasForm(slot)) return true;
  return false;
}

// The leads that may have a form, looked up by their two nibbles: a bit for each of the rows C, D
// and E of leads by the high nibble, and for each low nibble the rows whose lead there may have a
// form. A byte may have a form where the two share a bit.
constexpr std::array<std::uint8_t, 16> FORM_ROW = [] {
  std::array<std::uint8_t, 16> rows{};
  rows[0xC] = 1 << 0, rows[0xD] = 1 << 1, rows[0xE] = 1 << 2;
  return rows;
}();
constexpr std::array<std::uint8_t, 16> FORM_COLUMN = [] {
  std::array<std::uint8_t, 16> rows{};
  for (unsigned lead = 0xC0; lead < 0xF0; ++lead)
    if (mayHaveForm(lead)) rows[lead & 0x0F] |= FORM_ROW[lead >> 4];
  return rows;
}();

// For each set of bytes to drop from 8, the places of those that stay, in order; an index with
// the top bit set makes a shuffle write a NUL, which a later store overwrites.
constexpr std::array<std::array<std::uint8_t, 8>, 256> KEPT_PLACES = [] {
  std::array<std::array<std::uint8_t, 8>, 256> places{};
  for (std::size_t dropped = 0; dropped < places.size(); ++dropped) {
    places[dropped].fill(0x80);
    std::size_t kept = 0;
    for (std::uint8_t place = 0; place < 8; ++place)
      if ((dropped >> place & 1) == 0) places[dropped][kept++] = place;
  }
  return places;
}();

// What the check of a chunk found, one bit for each of its bytes, and the bytes that it writes:
// ASCII as it is, each lead as "?" or the entry of its character, the continuations being left
// out. They are kept for a chunk that must be written again from a character on.
struct Chunk {
  std::uint64_t high = 0;           // beyond ASCII
  std::uint64_t continuations = 0;  // 10xxxxxx
  std::uint64_t mayHaveForms = 0;   // leads that may begin a character with a form
  alignas(16) std::array<unsigned char, CHUNK> kept;
};

// Writes the 16 bytes of `kept` but those that `dropped` names (a bit for each) from `place` on,
// and gives where the next byte goes. Each eight are written at once, as a shuffle puts them
// together.
__attribute__((target("ssse3,popcnt"), always_inline)) inline char* putKept(__m128i kept,
                                                                            std::uint16_t dropped,
                                                                            char* place) {
  using namespace utf8_blocks;
  for (int eight = 0; eight < 16; eight += 8) {
    const auto droppedHere = static_cast<std::uint8_t>(dropped >> eight);
    const __m128i places = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(KEPT_PLACES[droppedHere].data())),
        splat128(static_cast<std::uint8_t>(eight)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(place), _mm_shuffle_epi8(kept, places));
    place += 8 - __builtin_popcount(droppedHere);
  }
  return place;
}

// Finishes a chunk of UTF-8 at `at` and writes it from `put` on: each lead that may have a form
// gets the entry of its character in `kept` first, so that the chunk is written once, and only a
// chunk with a form of other than one byte (from OTHER_FORMS) is written again from each such
// character on. Counts what has no form, and moves `put` past the chunk.
__attribute__((target("ssse3,popcnt"), always_inline)) inline void putChunk(
    const unsigned char* at, Chunk& chunk, std::ptrdiff_t taken, char*& put,
    std::uint64_t& unmapped, FirstNoForm& first) {
  const std::uint64_t continuations = chunk.continuations;
  // The bytes of a character that the chunk's end cuts are the next chunk's.
  const std::uint64_t dropped = continuations | (taken == CHUNK ? 0 : ~std::uint64_t{0} << taken);
  const std::uint64_t leads = chunk.high & ~dropped;
  for (std::uint64_t looked = leads & chunk.mayHaveForms; looked != 0; looked &= looked - 1) {
    const int bit = __builtin_ctzll(looked);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, at + bit, sizeof bytes);
    chunk.kept[static_cast<std::size_t>(bit)] = entryOfValid(bytes);
  }
  // Which leads stand for no form, and which for a form of other than one byte (an entry below
  // FIRST_BYTE_ENTRY, taken without sign), is read off the kept bytes 16 at a time rather than
  // noted for each character.
  std::uint64_t noForm = 0;
  std::uint64_t others = 0;
  char* place = put;
  for (int block = 0; block < CHUNK / 16; ++block) {
    const __m128i kept = utf8_blocks::load128(chunk.kept.data() + std::ptrdiff_t{16} * block);
    noForm |= std::uint64_t{static_cast<std::uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(kept, utf8_blocks::splat128(NO_FORM_ENTRY))))}
              << (block * 16);
    others |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                  _mm_min_epu8(kept, utf8_blocks::splat128(FIRST_BYTE_ENTRY - 1)), kept)))}
              << (block * 16);
    place = putKept(kept, static_cast<std::uint16_t>(dropped >> (block * 16)), place);
  }
  noForm &= leads;
  others &= leads;
  std::ptrdiff_t moved = 0;  // by the forms of other than one byte so far
  const auto placeOf = [&put, &moved, continuations](int bit) {
    return put + moved + bit -
           __builtin_popcountll(continuations & ((std::uint64_t{1} << bit) - 1));
  };
  if (noForm != 0 && unmapped == 0) {
    const int bit = __builtin_ctzll(noForm);
    for (std::uint64_t before = others & ((std::uint64_t{1} << bit) - 1); before != 0;
         before &= before - 1)
      moved += static_cast<std::ptrdiff_t>(
                   OTHER_FORMS.forms[chunk.kept[static_cast<std::size_t>(__builtin_ctzll(before))]]
                       .size) -
               1;
    first = {at + bit, placeOf(bit)};
    moved = 0;
  }
  unmapped += static_cast<std::uint64_t>(__builtin_popcountll(noForm));
  for (; others != 0; others &= others - 1) {
    // A form of several bytes or of none, since the chunk holds no byte that is no character.
    const int bit = __builtin_ctzll(others);
    const OtherForm& form = OTHER_FORMS.forms[chunk.kept[static_cast<std::size_t>(bit)]];
    char* const formPlace = placeOf(bit);
    std::memcpy(formPlace, form.bytes.data(), form.bytes.size());
    moved += static_cast<std::ptrdiff_t>(form.size) - 1;
    const std::uint64_t droppedHere = dropped | ((std::uint64_t{2} << bit) - 1);
    char* next = formPlace + form.size;
    for (int block = bit / 16; block < CHUNK / 16; ++block) {
      next = putKept(utf8_blocks::load128(chunk.kept.data() + std::ptrdiff_t{16} * block),
                     static_cast<std::uint16_t>(droppedHere >> (block * 16)), next);
    }
  }
  put += moved + CHUNK - __builtin_popcountll(dropped);
}

}  // namespace

// Each chunk is checked first, as Utf8Check does, and put by putChunk where it is UTF-8.
__attribute__((target("ssse3,popcnt"))) const unsigned char* convertChunksSsse3(
    const unsigned char* at, const unsigned char* stop, char*& out, std::uint64_t& unmapped,
    FirstNoForm& first, ChunksEnd& end) {
  using namespace utf8_blocks;
  constexpr int WIDTH = 16;
  constexpr std::size_t BLOCKS = CHUNK / WIDTH;
  const __m128i nibble = splat128(0x0F);
  const __m128i leadBits = splat128(0xC0);
  // Taken as signed, the continuations 0x80 to 0xBF lie below 0xC0, and ASCII above.
  const __m128i continuationEnd = splat128(0xC0);
  char* put = out;
  __m128i previous = _mm_setzero_si128();
  std::ptrdiff_t taken = CHUNK;  // the bytes of the chunk up to a character that its end cuts
  Chunk chunk;
  for (; stop - at >= CHUNK_ROOM; at += taken) {
    __m128i blocks[BLOCKS];  // no std::array: the vector type's alignment would be lost
    for (std::size_t i = 0; i < BLOCKS; ++i)
      blocks[i] = load128(at + i * WIDTH);
    chunk.high = 0;
    for (std::size_t i = 0; i < BLOCKS; ++i)
      chunk.high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(blocks[i]))}
                    << (i * WIDTH);
    if (chunk.high == 0) {
      // ASCII needs no check: the chunk before ended with a whole character, and a
      // continuation behind is a fault in the next chunk.
      for (std::size_t i = 0; i < BLOCKS; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(put + i * WIDTH), blocks[i]);
      put += CHUNK;
      previous = blocks[BLOCKS - 1];
      taken = CHUNK;
      continue;
    }
    chunk.continuations = 0;
    for (std::size_t i = 0; i < BLOCKS; ++i)
      chunk.continuations |= std::uint64_t{static_cast<std::uint16_t>(
                                 _mm_movemask_epi8(_mm_cmplt_epi8(blocks[i], continuationEnd)))}
                             << (i * WIDTH);
    if (__builtin_popcountll(chunk.high & ~chunk.continuations) <= FEW_LEADS) {
      end = ChunksEnd::FEW_LEADS;
      break;
    }
    // The bytes behind the chunk are left to the next: a character that the chunk's end cuts
    // goes to the next chunk whole, which checks it with the bytes before it.
    __m128i faults = _mm_setzero_si128();
    for (std::size_t i = 0; i < BLOCKS; ++i)
      faults = _mm_or_si128(faults, faultsOf128(blocks[i], i == 0 ? previous : blocks[i - 1]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) != 0xFFFF) {
      end = ChunksEnd::NOT_UTF8;
      break;
    }
    // A checked chunk ends in at most one such character; its lead is one of these.
    taken = CHUNK - (int{at[CHUNK - 1] >= 0xC0} | int{at[CHUNK - 2] >= 0xE0} << 1 |
                     int{at[CHUNK - 3] >= 0xF0} * 3);
    previous = load128(at + taken - WIDTH);
    chunk.mayHaveForms = 0;
    for (std::size_t i = 0; i < BLOCKS; ++i) {
      const __m128i bytes = blocks[i];
      const __m128i rows = _mm_and_si128(
          _mm_shuffle_epi8(load128(FORM_ROW.data()),
                           _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)),
          _mm_shuffle_epi8(load128(FORM_COLUMN.data()), _mm_and_si128(bytes, nibble)));
      const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(bytes, leadBits), leadBits);
      chunk.mayHaveForms |= std::uint64_t{static_cast<std::uint16_t>(
                                ~_mm_movemask_epi8(_mm_cmpeq_epi8(rows, _mm_setzero_si128())))}
                            << (i * WIDTH);
      const __m128i kept =
          _mm_or_si128(_mm_andnot_si128(lead, bytes), _mm_and_si128(lead, splat128(NO_FORM)));
      _mm_store_si128(reinterpret_cast<__m128i*>(chunk.kept.data() + i * WIDTH), kept);
    }
    putChunk(at, chunk, taken, put, unmapped, first);
  }
  out = put;
  return at;
}

}  // namespace tolbrix

#endif
