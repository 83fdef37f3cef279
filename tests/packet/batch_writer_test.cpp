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
#include "support/program_runner.h"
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

// Builds the messages of every batch in the writer's room and finishes, as the packet file
// does: the batches are of 600 bytes, so that each is handed over when the room of the first
// message of the next is asked for. Gives the failure, and checks that the writer knows where the
// file ends.
std::optional<ErrorNumber> writeBatches(const FileHandle& file, std::uint64_t offset,
                                        const std::vector<Batch>& batches) {
  BatchWriter writer(file, offset, 600, 8, [] {});
  std::optional<ErrorNumber> failure;
  try {
    for (const Batch& batch : batches) {
      std::size_t start = 0;
      for (const std::size_t end : batch.ends) {
        const std::string_view message = std::string_view(batch.bytes).substr(start, end - start);
        std::copy(message.begin(), message.end(), writer.room(message.size()));
        writer.added(message.size());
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
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{9}}) {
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
  if (test::underEmulator()) {
    GTEST_SKIP() << "qemu-user runs clone(CLONE_VM|CLONE_VFORK) as a plain fork: the waited "
                    "child's count of what landed stays in its own copy of the memory";
  }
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

// The test's own process, which no fault below may kill.
const pid_t testProcess = getpid();

// What goes wrong in a row of the table below.
enum class Fault {
  CLONE_FAILS,  // no waited child can be started
  KILLED,       // a SIGKILL aimed at the child that writes the batch at killedAt, halfway through
};

// Where the batch lands that the kill falls in.
off_t killedAt = 0;

ssize_t killedHalfway(int fd, const void* buffer, size_t count, off_t offset) {
  if (offset != killedAt) return ::pwrite(fd, buffer, count, offset);
  if (::pwrite(fd, buffer, count / 2, offset) < 0) return -1;
  // In the test's own process there is no child to kill: the write fails instead.
  if (getpid() != testProcess) kill(getpid(), SIGKILL);
  errno = EIO;
  return -1;
}

pid_t noChild(int (*)(void*), void*, int, void*) {
  errno = EAGAIN;
  return -1;
}

// Every way that the writing of a run's batches can be stopped, with one batch and with three:
// only whole messages are left, and the failure is the one to report, at the location of a
// message write.
TEST(BatchWriter, EveryFaultOfTheChildLeavesWholeMessagesAndTellsTheRightFailure) {
  struct Row {
    const char* name;
    std::size_t batches;
    Fault fault;
    std::optional<ErrorNumber> failure;
    std::size_t batchesKept;
  };
  using enum Fault;
  const auto INTERNAL = ErrorNumber::INTERNAL;
  const auto OUT_OF_MEMORY = ErrorNumber::OUT_OF_MEMORY;
  const Row rows[] = {
      {"one batch, clone fails", 1, CLONE_FAILS, OUT_OF_MEMORY, 0},
      {"three, clone fails", 3, CLONE_FAILS, OUT_OF_MEMORY, 0},
      {"one batch, its child killed", 1, KILLED, INTERNAL, 0},
      {"three, the child of the second killed", 3, KILLED, INTERNAL, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const FileHandle file = packetWith(folder, "old");
    FaultSeam seam;
    if (row.fault == CLONE_FAILS) seam.calls().clone = noChild;
    if (row.fault == KILLED) seam.calls().pwrite = killedHalfway;
    std::vector<Batch> batches{threeMessages('A')};
    if (row.batches == 3) batches = {threeMessages('a'), threeMessages('A'), threeMessages('x')};
    // The kill falls in the only batch, or in the second of three.
    killedAt = row.batches == 1 ? 3 : 3 + 600;
    EXPECT_EQ(writeBatches(file, 3, batches), row.failure);
    std::string expected = "old";
    for (std::size_t i = 0; i < row.batchesKept; ++i)
      expected += batches[i].bytes;
    EXPECT_BYTES_EQ(folder.readFile("P.MSG"), expected);
  }
}

}  // namespace
}  // namespace tolbrix
