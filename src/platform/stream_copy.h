// Copies into memory that another process reads on another processor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolbrix {

// Copies `bytes` from `from` to `to` with stores that go around this processor's caches. Bytes
// that another processor reads next are then in memory, where it reads them at full speed,
// rather than in this processor's caches, from which it would fetch them line by line; and this
// processor, when it writes there again, need not take each line back from the other's caches
// first. Where both lie on a boundary of 16 bytes it copies so the whole cache lines of the
// bytes, and the rest as any copy.
inline void streamCopy(const char* from, char* to, std::size_t bytes) {
  std::size_t done = 0;
#if defined(__SSE2__)
  constexpr std::size_t LINE = 64;
  constexpr std::size_t LANE = sizeof(__m128i);
  if (reinterpret_cast<std::uintptr_t>(from) % LANE == 0 &&
      reinterpret_cast<std::uintptr_t>(to) % LANE == 0) {
    for (; bytes - done >= LINE; done += LINE) {
      const auto* in = reinterpret_cast<const __m128i*>(from + done);
      auto* out = reinterpret_cast<__m128i*>(to + done);
      for (std::size_t lane = 0; lane < LINE / LANE; ++lane)
        _mm_stream_si128(out + lane, _mm_load_si128(in + lane));
    }
    // Every store is done before the other process is told of the bytes.
    _mm_sfence();
  }
#endif
  std::copy_n(from + done, bytes - done, to + done);
}

}  // namespace tolbrix
