// The block transform with the vectors of AVX2. This file alone is compiled for AVX2 (see
// src/CMakeLists.txt), and only called where the processor has it. Everything it compiles but
// the function below is its own (the transform's header keeps it so): a function that it shared
// with the rest of the program would be compiled for AVX2 too, and could be the copy that a
// processor without AVX2 runs.
#include "packet/line_blocks.h"

#include "packet/line_blocks_body.h"

namespace tolbrix {

#if defined(__AVX2__)

PlainLines takePlainLinesAvx2(const char* in, std::size_t count, char* out, std::size_t room,
                              std::size_t mostLines, std::size_t maxLineBytes) {
  return takePlainLinesIn<32>(in, count, out, room, mostLines, maxLineBytes);
}

#else

PlainLines takePlainLinesAvx2(const char*, std::size_t, char*, std::size_t, std::size_t,
                              std::size_t) {
  return {0, 0, 0};
}

#endif

}  // namespace tolbrix
