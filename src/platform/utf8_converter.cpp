#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/cp437.h"
#include "platform/cp437_chunks.h"
#include "platform/cp437_map.h"
#include "platform/utf8.h"

namespace tolbrix {
namespace {

using namespace cp437_map;

// Copies the ASCII bytes from `at` to `out` up to the first byte that is not ASCII, and gives
// where that stands. Where 16 bytes of input are left, 16 are stored at once, though only those
// before that byte count: with 16 bytes of input left, roomFor leaves room for 24 more.
const unsigned char* copyAscii(const unsigned char* at, const unsigned char* stop, char*& out) {
#if defined(__x86_64__)
  while (stop - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const int mask = _mm_movemask_epi8(bytes);
    if (mask != 0) {
      const int ascii = __builtin_ctz(static_cast<unsigned>(mask));
      out += ascii;
      return at + ascii;
    }
    at += 16, out += 16;
  }
#endif
  while (at != stop && *at < 0x80)
    *out++ = static_cast<char>(*at++);
  return at;
}

}  // namespace

std::size_t Utf8Converter::convert(std::string_view utf8, char* out, TextEnd end) {
  char* put = out;
  const auto* at = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const stop = at + utf8.size();
  if (heldBytes_ > 0) {
    // The held bytes with enough of this piece behind them to finish the character they begin,
    // which takes at most three more.
    std::array<unsigned char, 6> joined{};
    const std::size_t held = heldBytes_;
    const std::size_t taken = std::min(utf8.size(), joined.size() - held);
    std::copy_n(held_.begin(), held, joined.begin());
    std::copy_n(at, taken, joined.begin() + static_cast<std::ptrdiff_t>(held));
    heldBytes_ = 0;
    const unsigned char* const joinedStop = joined.data() + held;
    const TextEnd joinedEnd = taken == utf8.size() ? end : TextEnd::MORE_FOLLOWS;
    const unsigned char* done =
        convertFrom(joined.data(), joinedStop, joinedStop + taken, joinedEnd, put, out);
    // Held again when the piece was too short to finish the character: all of it is held now.
    at = heldBytes_ > 0 ? stop : at + (done - joinedStop);
  }
  convertFrom(at, stop, stop, end, put, out);
  const auto count = static_cast<std::size_t>(put - out);
  written_ += count;
  return count;
}

// Converts the characters that begin before `stop`, reading bytes up to `end`; gives where the
// next character begins, or `end` when a character cut off there is held back.
const unsigned char* Utf8Converter::convertFrom(const unsigned char* at, const unsigned char* stop,
                                                const unsigned char* end, TextEnd textEnd,
                                                char*& out, const char* outStart) {
  // A local copy: the compiler must otherwise assume that every byte written may change `out`.
  char* put = out;
  const bool chunks = path_ == ConversionPath::SSSE3;
  // Where the chunks may begin again, after a chunk that was not UTF-8 or held few leads.
  const unsigned char* chunksFrom = at;
  while (at < stop) {
    if (chunks && at >= chunksFrom && stop - at >= CHUNK_ROOM) {
      at = convertChunks(at, stop, put, outStart, chunksFrom);
    }
    at = copyAscii(at, stop, put);
    if (at == stop) break;
    const Utf8Decoded decoded = decodeUtf8(at, end);
    if (decoded.step == Utf8Step::CUT_OFF && textEnd == TextEnd::MORE_FOLLOWS) {
      heldBytes_ = static_cast<std::size_t>(end - at);
      std::copy(at, end, held_.begin());
      at = end;
      break;
    }
    if (decoded.step != Utf8Step::CHARACTER) {
      // Of a character cut off by the end of the text, each byte is one "?".
      put = putUnmapped(put, outStart, Unmapped::BYTE, *at++);
      continue;
    }
    at += decoded.length;
    const std::optional<std::string_view> form = formOf(decoded.character);
    if (!form) {
      put = putUnmapped(put, outStart, Unmapped::CHARACTER, decoded.character);
    } else if (form->size() == 1) {
      *put++ = form->front();
    } else {
      put = std::copy(form->begin(), form->end(), put);
    }
  }
  out = put;
  return at;
}

// The path of chunks, with the account of what became "?" kept as putUnmapped keeps it. Sets
// `chunksFrom` to where the chunks may begin again when they ended before the text's end.
const unsigned char* Utf8Converter::convertChunks(const unsigned char* at,
                                                  const unsigned char* stop, char*& out,
                                                  const char* outStart,
                                                  const unsigned char*& chunksFrom) {
#if defined(__x86_64__)
  std::uint64_t unmapped = unmapped_.count;
  FirstNoForm first;
  ChunksEnd end = ChunksEnd::TEXT_END;
  at = convertChunksSsse3(at, stop, out, unmapped, first, end);
  switch (end) {
    case ChunksEnd::TEXT_END:
      break;
    case ChunksEnd::NOT_UTF8:
      chunksFrom = at + CHUNK_ROOM;
      break;
    case ChunksEnd::FEW_LEADS:
      chunksFrom = at + SPARSE_RUN;
      break;
  }
  if (first.in != nullptr) {
    noteFirstUnmapped(first.out, outStart, Unmapped::CHARACTER,
                      decodeUtf8(first.in, stop).character);
  }
  unmapped_.count = unmapped;
#else
  (void)stop, (void)out, (void)outStart, (void)chunksFrom;
#endif
  return at;
}

char* Utf8Converter::putUnmapped(char* out, const char* outStart, Unmapped kind, char32_t what) {
  if (unmapped_.count++ == 0) noteFirstUnmapped(out, outStart, kind, what);
  *out = NO_FORM;
  return out + 1;
}

void Utf8Converter::noteFirstUnmapped(const char* out, const char* outStart, Unmapped kind,
                                      char32_t what) {
  unmapped_.firstOffset = written_ + static_cast<std::uint64_t>(out - outStart);
  unmapped_.firstKind = kind;
  unmapped_.first = what;
}

}  // namespace tolbrix
