/*
 * Checks sha256Of against fixed lower-case hex digests, with the same bytes handed over in
 * different piece sizes, since the digest must not depend on how the reader splits them.
 */
#include "pack/digest.h"

#include <gtest/gtest.h>

#include "support/in_memory.h"

namespace tolbrix::pack {
namespace {

TEST(Digest, KnownDigestsWhateverThePieces) {
  struct Row {
    std::string bytes;
    const char* sha256;
  };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    // One byte at a time, seven at a time, and one more than the length, which gives everything in
    // a single read and keeps the piece size above zero for an empty input.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, row.bytes.size() + 1}) {
      SCOPED_TRACE(std::to_string(row.bytes.size()) + " bytes in pieces of " +
                   std::to_string(piece));
      test::MemoryReader reader(row.bytes, piece);
      EXPECT_EQ(sha256Of(reader), row.sha256);
      // Taken again from the first byte, whatever was read before.
      EXPECT_EQ(sha256Of(reader), row.sha256);
    }
  }
}

}  // namespace
}  // namespace tolbrix::pack
