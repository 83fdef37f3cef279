#include "platform/batch_writer.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "support/fault_seam.h"
#include "support/printers.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::FaultSeam;
using test::TempFolder;

TEST(WriteBatch, AFailedWriteKeepsOnlyTheMessagesThatLandedWhole) {
  struct Row {
    std::size_t accepted;
    int error;
    std::size_t kept;  // bytes of the three messages that stay
    ErrorNumber number;
  };
  // Messages of 100, 200 and 300 bytes, ending at 100, 300 and 600.
  const Row rows[] = {
      {0, ENOSPC, 0, ErrorNumber::DISK_FULL},     {99, ENOSPC, 0, ErrorNumber::DISK_FULL},
      {100, EFBIG, 100, ErrorNumber::DISK_FULL},  {299, EIO, 100, ErrorNumber::MEDIA_ERROR},
      {300, EDQUOT, 300, ErrorNumber::DISK_FULL}, {599, EROFS, 300, ErrorNumber::WRITE_PROTECTED},
  };
  const std::string batch = std::string(100, 'a') + std::string(200, 'b') + std::string(300, 'c');
  const std::size_t ends[] = {100, 300, 600};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.accepted);
    TempFolder folder;
    folder.writeFile("P.MSG", "old");
    const FileHandle file = openForUpdate((folder / "P.MSG").string(), Location::PACKET_OPEN);
    FaultSeam seam;
    seam.calls().pwrite = test::ShortThenFailing::pwrite;
    test::ShortThenFailing::arm(row.accepted, row.error);
    const WriteOutcome outcome = writeBatch(file, 3, batch, ends);
    EXPECT_EQ(outcome.failure, row.number);
    EXPECT_EQ(outcome.kept, row.kept);
    EXPECT_EQ(folder.readFile("P.MSG"), "old" + batch.substr(0, row.kept));
  }
}

TEST(WriteBatch, WritesEveryMessageBehindTheOffset) {
  TempFolder folder;
  folder.writeFile("P.MSG", "old");
  const FileHandle file = openForUpdate((folder / "P.MSG").string(), Location::PACKET_OPEN);
  const std::size_t ends[] = {3, 6};
  const WriteOutcome outcome = writeBatch(file, 3, "abcdef", ends);
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.kept, 6U);
  EXPECT_EQ(folder.readFile("P.MSG"), "oldabcdef");
}

}  // namespace
}  // namespace tolbrix
