// The lines of a list file turned into lines of message text a block at a time: the reader's
// fast path, beside its plain loop of a line at a time.
#pragma once

#include <cstddef>

#include "platform/processor.h"

namespace tolbrix {

// The bytes a block holds: line ends are looked for in this many bytes at once.
inline constexpr std::size_t LINE_BLOCK_BYTES = 64;

struct PlainLines {
  std::size_t read;     // bytes of the list file's text, line ends included
  std::size_t written;  // bytes of message text
  std::size_t lines;
};

// The ways lines can be taken: the plain loop alone (no line is taken here), or blocks with the
// vectors of SSE2. A reader takes the fastest that the processor has; tests hold the blocks
// against the plain loop.
enum class LinePath { PLAIN, SSE2 };

constexpr FastPaths<LinePath, 2> pathsOf(LinePath /*kind*/) {
  using enum LinePath;
  return {{{{SSE2, Instructions::SSE2}, {PLAIN, Instructions::NONE}}}};
}

// Takes whole lines from `in`, which begins a line and holds `count` bytes of text, and writes
// each into `out` followed by LINE_END, exactly as the reader's plain loop would: a CR LF, a CR
// or an LF ends a line. It takes only lines that are plain for it, and stops before the first
// that is not: one of MAX_LINE_BYTES or more, which is cut; one that a TEXT_END ends or follows,
// where the text ends; one that ends in the last byte of a block, since an LF of its CR may
// follow; one that does not lie whole in the `count` bytes. It takes at most `mostLines`, and
// only while `out` has room for two blocks more of the `room` bytes that it may write: every line
// taken ends within them. On the plain path it takes none, and the plain loop does all.
PlainLines takePlainLines(LinePath path, const char* in, std::size_t count, char* out,
                          std::size_t room, std::size_t mostLines);

}  // namespace tolbrix
