/*
 * Hands the text to the block transform of the chosen vector width, with MAX_LINE_BYTES as the
 * length it stops at.
 */
#include "packet/line_blocks.h"

#include "packet/line_blocks_body.h"
#include "packet/list_reader.h"

namespace tolbrix {

PlainLines takePlainLines(LinePath path, const char* in, std::size_t count, char* out,
                          std::size_t room, std::size_t mostLines) {
  switch (path) {
    case LinePath::PLAIN:
      break;
    case LinePath::SSE2:
#if defined(__SSE2__)
      return takePlainLinesIn<16>(in, count, out, room, mostLines, MAX_LINE_BYTES);
#else
      // A build without SSE2 takes no line here and returns zeros, as PLAIN does.
      break;
#endif
    case LinePath::AVX2:
      return takePlainLinesAvx2(in, count, out, room, mostLines, MAX_LINE_BYTES);
  }
  return {0, 0, 0};
}

}  // namespace tolbrix
