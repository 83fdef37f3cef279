/*
 * Tests two separate sides of a pack: how often it reads through the message file, and what it
 * says about packs that were interrupted. For the first, ReadCounter is hooked into the system
 * calls by a FaultSeam and adds up the bytes read from one inode while packPacket runs on a real
 * file. For the second, leftovers are filled in by hand and only the text made from them is
 * compared.
 */
#include "pack/pack_plan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "check/check_fixtures.h"
#include "pack/pack.h"
#include "support/fault_seam.h"
#include "support/temp_folder.h"

namespace tolbrix::pack {
namespace {

using check::ID;
using check::sampleMessage;

// The bytes read from the file whose inode is `inode`, through the seam.
struct ReadCounter {
  // The state is static because the hooks are plain functions and have no object to keep it in;
  // the test must set all three fields anew for each row.
  static inline ino_t inode = 0;
  static inline std::uint64_t bytes = 0;
  static inline const SystemCalls* real = nullptr;

  // Asks the open descriptor for its inode, so the file is recognised whatever name it was opened
  // by.
  static bool counts(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_ino == inode;
  }
  static ssize_t read(int fd, void* buffer, size_t count) {
    const ssize_t got = real->read(fd, buffer, count);
    // Only bytes that arrived count. Without the test for got > 0, a failed read's -1 would become
    // a huge unsigned number.
    if (got > 0 && counts(fd)) bytes += static_cast<std::uint64_t>(got);
    return got;
  }
  static ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    const ssize_t got = real->pread(fd, buffer, count, offset);
    if (got > 0 && counts(fd)) bytes += static_cast<std::uint64_t>(got);
    return got;
  }
};

// A message whose long subject a QWKE line carries, so that the REP gets HEADERS.DAT.
std::string longMessage(std::string_view text) {
  // The subject has 41 characters, more than the 25 that a QWK header holds. The empty line after
  // it ends the QWKE lines.
  return sampleMessage("Subject: NEWS of the disks of the board, at length\xE3\xE3" +
                       std::string(text) + "\xE3");
}

TEST(PlanPack, ReadsTheMessageFileAtMostThreeTimes) {
  struct Row {
    const char* name;
    std::string rep;  // a message file packed first, or nothing
    std::string packet;
  };
  const Row rows[] = {
      {"with sections and a repeat's warning", "",
       ID + longMessage("one") + longMessage("one") + sampleMessage("two\xE3")},
      {"behind a REP that wants sections", ID + longMessage("old"),
       ID + sampleMessage("three\xE3") + sampleMessage("four\xE3")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempFolder folder;
    const std::string messageFile = (folder / "OURBBS.MSG").string();
    test::StringSink errors;
    // This first pack runs before the seam is in place, so its reads are not counted.
    if (!row.rep.empty()) {
      folder.writeFile("OURBBS.MSG", row.rep);
      packPacket({messageFile}, errors);
    }
    folder.writeFile("OURBBS.MSG", row.packet);
    // The inode is taken after the last write of the file, as it must be that of the file that the
    // counted pack reads.
    struct stat status {};
    ASSERT_EQ(::stat(messageFile.c_str(), &status), 0);
    test::FaultSeam seam;
    ReadCounter::inode = status.st_ino;
    ReadCounter::bytes = 0;
    ReadCounter::real = &seam.real();
    seam.calls().read = ReadCounter::read;
    seam.calls().pread = ReadCounter::pread;
    packPacket({messageFile}, errors);
    // A counter that saw nothing would meet the upper limit too, so some bytes must have been
    // counted.
    EXPECT_GT(ReadCounter::bytes, 0U);
    // Three full passes are the limit: a packet of 1,000 bytes may cost 3,000 bytes read,
    // whichever call reads them.
    EXPECT_LE(ReadCounter::bytes, 3 * row.packet.size());
  }
}

// Noon UTC, so that the date is the same in the time zones of most machines.
constexpr std::int64_t JUNE_7_2026 = 1780833600;
// Serves as the time of now for all rows, so June 2026 is in the same year and June 2025 is not.
constexpr std::int64_t DECEMBER_1_2026 = 1796126400;
constexpr std::int64_t JUNE_7_2025 = 1749297600;

TEST(InterruptedPackLines, GiveTheDayOfEachPackAndWhatItLeft) {
  struct Left {
    std::int64_t staged;
    std::uint64_t messages;
    bool packed;
  };
  struct Row {
    const char* name;
    std::vector<Left> left;
    std::string lines;
  };
  // The year is named only when it differs from that of now. One message takes the singular, a
  // pack without messages gives no line, and several packs keep their order.
  const Row rows[] = {
      {"none", {}, ""},
      {"this year",
       {{JUNE_7_2026, 102129, false}},
       "finishing the pack of 7 June that was interrupted: 102129 messages\n"},
      {"another year",
       {{JUNE_7_2025, 1, false}},
       "finishing the pack of 7 June 2025 that was interrupted: 1 message\n"},
      {"packed already",
       {{JUNE_7_2026, 2, true}},
       "finishing the pack of 7 June that was interrupted: the REP holds its 2 messages "
       "already\n"},
      {"without a message", {{JUNE_7_2026, 0, false}}, ""},
      {"one after the other",
       {{JUNE_7_2025, 1, true}, {JUNE_7_2026, 3, false}},
       "finishing the pack of 7 June 2025 that was interrupted: the REP holds its 1 message "
       "already\n"
       "finishing the pack of 7 June that was interrupted: 3 messages\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Leftover> leftovers;
    for (const Left& left : row.left) {
      Leftover& leftover = leftovers.emplace_back();
      leftover.stagedSeconds = left.staged;
      leftover.tally.messages = left.messages;
      leftover.packed = left.packed;
    }
    EXPECT_EQ(interruptedPackLines(leftovers, DECEMBER_1_2026), row.lines);
  }
}

}  // namespace
}  // namespace tolbrix::pack
