/*
 * Checks what writeBatch leaves in a packet file when a write of several messages succeeds, fails
 * partway or is killed. Each test starts from a file that holds "old" and writes at offset 3, so
 * those three bytes must survive. The two failure tests swap pwrite through a FaultSeam, and each
 * test holds the reported failure and kept count against the real content of the file.
 */
#include "platform/batch_writer.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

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
    std::size_t kept;  // bytes of the three messages that stay
    int error;
    ErrorNumber number;
  };
  // Messages of 100, 200 and 300 bytes, ending at 100, 300 and 600.
  const Row rows[] = {
      {0, 0, ENOSPC, ErrorNumber::DISK_FULL},     {99, 0, ENOSPC, ErrorNumber::DISK_FULL},
      {100, 100, EFBIG, ErrorNumber::DISK_FULL},  {299, 100, EIO, ErrorNumber::MEDIA_ERROR},
      {300, 300, EDQUOT, ErrorNumber::DISK_FULL}, {599, 300, EROFS, ErrorNumber::WRITE_PROTECTED},
  };
  const std::string batch = std::string(100, 'a') + std::string(200, 'b') + std::string(300, 'c');
  // Running totals within the batch, not lengths: the message of 200 bytes runs from 100 to 300.
  const std::size_t ends[] = {100, 300, 600};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.accepted);
    TempFolder folder;
    folder.writeFile("P.MSG", "old");
    const FileHandle file = openForUpdate((folder / "P.MSG").string(), Location::PACKET_OPEN,
                                          Location::PACKET_FILE_KIND);
    FaultSeam seam;
    seam.calls().pwrite = test::ShortThenFailing::pwrite;
    test::ShortThenFailing::arm(row.accepted, row.error);
    const WriteOutcome outcome = writeBatch(file, 3, batch, ends);
    EXPECT_EQ(outcome.failure, row.number);
    EXPECT_EQ(outcome.kept, row.kept);
    // With 299 bytes accepted the second message lacks its last byte, so the file is cut back to
    // "old" and the first 100 bytes, and kept says 100.
    EXPECT_EQ(folder.readFile("P.MSG"), "old" + batch.substr(0, row.kept));
  }
}

// The test's own process, which the writer below must never kill.
const pid_t testProcess = getpid();

TEST(WriteBatch, AWriterKilledInTheMiddleLeavesTheFileAsBefore) {
  TempFolder folder;
  folder.writeFile("P.MSG", "old");
  const FileHandle file =
      openForUpdate((folder / "P.MSG").string(), Location::PACKET_OPEN, Location::PACKET_FILE_KIND);
  FaultSeam seam;
  // Half of the batch lands, then a SIGKILL aimed at the writer alone.
  seam.calls().pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
    // A real write of half the bytes asked for, so that the file truly holds part of the batch
    // when the writer dies.
    if (::pwrite(fd, buffer, count / 2, offset) < 0) return -1;
    // In the test's own process there is no writer to kill: the write fails instead.
    if (getpid() != testProcess) kill(getpid(), SIGKILL);
    errno = EIO;
    return -1;
  };
  const std::string batch = std::string(100, 'a') + std::string(200, 'b') + std::string(300, 'c');
  const std::size_t ends[] = {100, 300, 600};
  const WriteOutcome outcome = writeBatch(file, 3, batch, ends);
  EXPECT_EQ(outcome.failure, ErrorNumber::INTERNAL);
  // Messages that landed whole before the kill are not kept either, unlike after a failed write:
  // the whole batch is undone.
  EXPECT_EQ(outcome.kept, 0U);
  EXPECT_EQ(folder.readFile("P.MSG"), "old");
}

TEST(WriteBatch, WritesEveryMessageBehindTheOffset) {
  TempFolder folder;
  folder.writeFile("P.MSG", "old");
  const FileHandle file =
      openForUpdate((folder / "P.MSG").string(), Location::PACKET_OPEN, Location::PACKET_FILE_KIND);
  // The ends cut "abcdef" into "abc" and "def"; the last end is the length of the batch.
  const std::size_t ends[] = {3, 6};
  const WriteOutcome outcome = writeBatch(file, 3, "abcdef", ends);
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.kept, 6U);
  EXPECT_EQ(folder.readFile("P.MSG"), "oldabcdef");
}

}  // namespace
}  // namespace tolbrix
