/*
 * Checks that readFully goes on over short reads until the count is reached or the data ends, and
 * returns how many bytes it got.
 */
#include "tool/byte_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/in_memory.h"

namespace tolbrix::tool {
namespace {

TEST(ByteReader, ReadsFullyAcrossPiecesAndStopsAtTheEnd) {
  struct Row {
    const char* name;
    std::size_t pieceBytes;
    std::size_t wanted;
    std::string expected;
  };
  const Row rows[] = {
      {"one byte a read", 1, 4, "abcd"},
      {"pieces that end inside the count", 3, 5, "abcde"},
      {"the end comes first", 2, 9, "abcdef"},
      {"nothing wanted", 1, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::MemoryReader reader("abcdef", row.pieceBytes);
    std::string buffer(row.wanted, '\0');
    // Cut to the returned count: 9 wanted of 6 leaves "abcdef", and a wrong count would show as
    // missing letters or zero bytes.
    buffer.resize(readFully(reader, buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, row.expected);
  }
}

}  // namespace
}  // namespace tolbrix::tool
