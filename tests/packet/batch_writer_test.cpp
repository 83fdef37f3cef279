#include "packet/batch_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/fault_seam.h"
#include "support/hex_rows.h"
#include "support/printers.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::FaultSeam;
using test::TempFolder;

// A batch and where each of its messages ends.
struct Batch {
  std::string bytes;
  std::vector<std::size_t> ends;
};

// Messages of 100, 200 and 300 bytes, ending at 100, 300 and 600.
Batch threeMessages(char first) {
  const auto next = [first](int i) { return static_cast<char>(first + i); };
  return {std::string(100, next(0)) + std::string(200, next(1)) + std::string(300, next(2)),
          {100, 300, 600}};
}

// Adds the messages of every batch and finishes, as the packet file does: the batches are of
// 600 bytes, so that each is handed over when the first message of the next comes. Gives the
// failure, and checks that the writer knows where the file ends.
std::optional<ErrorNumber> writeBatches(const FileHandle& file, std::uint64_t offset,
                                        const std::vector<Batch>& batches) {
  BatchWriter writer(file, offset, 600, 8, [] {});
  std::optional<ErrorNumber> failure;
  try {
    for (const Batch& batch : batches) {
      std::size_t start = 0;
      for (const std::size_t end : batch.ends) {
        writer.add(std::string_view(batch.bytes).substr(start, end - start));
        start = end;
      }
    }
    writer.finish();
  } catch (const RunError& error) {
    EXPECT_EQ(error.location, Location::PACKET_MESSAGE);
    EXPECT_EQ(writer.writeFailure(), error);
    failure = error.number;
  }
  struct stat status {};
  EXPECT_EQ(::fstat(file.fd(), &status), 0);
  EXPECT_EQ(writer.end(), static_cast<std::uint64_t>(status.st_size));
  return failure;
}

FileHandle packetWith(const TempFolder& folder, const std::string& bytes) {
  folder.writeFile("P.MSG", bytes);
  return openForUpdate((folder / "P.MSG").string(), Location::PACKET_OPEN,
                       Location::PACKET_FILE_KIND);
}

TEST(BatchWriter, WritesEveryBatchInTurnBehindTheOffset) {
  // One batch is written by a short-lived child; more go to the writer beside the run, more of
  // them than it has slots.
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, 3 * BATCH_SLOTS}) {
    SCOPED_TRACE(count);
    TempFolder folder;
    const FileHandle file = packetWith(folder, "old");
    std::vector<Batch> batches;
    std::string expected = "old";
    for (std::size_t i = 0; i < count; ++i) {
      batches.push_back(threeMessages(static_cast<char>('A' + 3 * i)));
      expected += batches.back().bytes;
    }
    EXPECT_EQ(writeBatches(file, 3, batches), std::nullopt);
    EXPECT_BYTES_EQ(folder.readFile("P.MSG"), expected);
  }
}

TEST(BatchWriter, AFailedWriteKeepsOnlyTheMessagesThatLandedWhole) {
  struct Row {
    std::size_t accepted;
    std::size_t kept;  // bytes of the failing batch's three messages that stay
    int error;
    ErrorNumber number;
  };
  const Row rows[] = {
      {0, 0, ENOSPC, ErrorNumber::DISK_FULL},     {99, 0, ENOSPC, ErrorNumber::DISK_FULL},
      {100, 100, EFBIG, ErrorNumber::DISK_FULL},  {299, 100, EIO, ErrorNumber::MEDIA_ERROR},
      {300, 300, EDQUOT, ErrorNumber::DISK_FULL}, {599, 300, EROFS, ErrorNumber::WRITE_PROTECTED},
  };
  // The failure comes in the only batch, or in the second of three, after which none is
  // written.
  for (const bool second : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.accepted << (second ? " in the second" : ""));
      TempFolder folder;
      const FileHandle file = packetWith(folder, "old");
      const Batch good = threeMessages('a');
      const Batch failing = threeMessages('A');
      std::vector<Batch> batches{failing};
      if (second) batches = {good, failing, threeMessages('x')};
      FaultSeam seam;
      seam.calls().pwrite = [](int fd, const void* buffer, size_t count, off_t offset) {
        // The first batch lands whole when there are three.
        if (offset == 3 && count == 600 && test::ShortThenFailing::writes < 0) {
          ++test::ShortThenFailing::writes;
          return ::pwrite(fd, buffer, count, offset);
        }
        return test::ShortThenFailing::pwrite(fd, buffer, count, offset);
      };
      test::ShortThenFailing::arm(row.accepted, row.error);
      if (second) test::ShortThenFailing::writes = -1;
      EXPECT_EQ(writeBatches(file, 3, batches), row.number);
      const std::string landed = second ? good.bytes : "";
      EXPECT_BYTES_EQ(folder.readFile("P.MSG"), "old" + landed + failing.bytes.substr(0, row.kept));
    }
  }
}

// The test's own process, which the writer below must never kill.
const pid_t testProcess = getpid();

TEST(BatchWriter, AWriterKilledInTheMiddleLeavesTheFileAsBeforeItsBatch) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "in the second of three batches" : "in the only batch");
    TempFolder folder;
    const FileHandle file = packetWith(folder, "old");
    FaultSeam seam;
    // Half of the failing batch lands, then a SIGKILL aimed at the writer alone.
    seam.calls().pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
      if (offset == 3 && test::ShortThenFailing::writes < 0) {
        ++test::ShortThenFailing::writes;
        return ::pwrite(fd, buffer, count, offset);
      }
      if (::pwrite(fd, buffer, count / 2, offset) < 0) return -1;
      // In the test's own process there is no writer to kill: the write fails instead.
      if (getpid() != testProcess) kill(getpid(), SIGKILL);
      errno = EIO;
      return -1;
    };
    test::ShortThenFailing::writes = second ? -1 : 0;
    const Batch good = threeMessages('a');
    std::vector<Batch> batches{threeMessages('A')};
    if (second) batches = {good, threeMessages('A'), threeMessages('x')};
    EXPECT_EQ(writeBatches(file, 3, batches), ErrorNumber::INTERNAL);
    EXPECT_BYTES_EQ(folder.readFile("P.MSG"), "old" + (second ? good.bytes : ""));
  }
}

TEST(BatchWriter, WithNoProcessToSpareTheRunWritesItself) {
  TempFolder folder;
  const FileHandle file = packetWith(folder, "old");
  FaultSeam seam;
  seam.calls().fork = []() -> pid_t {
    errno = EAGAIN;
    return -1;
  };
  const std::vector<Batch> batches{threeMessages('a'), threeMessages('A'), threeMessages('x')};
  EXPECT_EQ(writeBatches(file, 3, batches), std::nullopt);
  EXPECT_BYTES_EQ(folder.readFile("P.MSG"),
                  "old" + batches[0].bytes + batches[1].bytes + batches[2].bytes);
}

}  // namespace
}  // namespace tolbrix
