// A list file that is cut short, removed or grown while the run reads it.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "packet/layout.h"
#include "support/fault_seam.h"
#include "support/in_process_run.h"
#include "support/numbered_lines.h"
#include "support/packet_bytes.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::dosName;
using test::FaultSeam;
using test::TempFolder;

test::RunOutcome convert(const TempFolder& folder, const std::string& list,
                         const std::string& packet) {
  return test::runInProcess({"/L:" + dosName(folder / list), "/R:" + dosName(folder / packet)});
}

// What happens to the list file when the run asks for its second piece.
enum class Fault { TRUNCATE, REMOVE, GROW };
Fault fault;
std::string faultyFile;
int reads;
ssize_t readWithFault(int fd, void* buffer, size_t count) {
  if (++reads == 2) {
    switch (fault) {
      case Fault::TRUNCATE:
        truncate(faultyFile.c_str(), 70'000);
        break;
      case Fault::REMOVE:
        unlink(faultyFile.c_str());
        break;
      case Fault::GROW:
        // As `yes >> LIST.TXT` would, beside the run.
        std::ofstream(faultyFile, std::ios::app) << test::numberedLines(5000);
        break;
    }
  }
  return ::read(fd, buffer, count);
}

TEST(ListFileChangedWhileRead, ConvertsWhatCouldBeReadIntoWholeMessages) {
  TempFolder folder;
  const std::string list = test::numberedLines(3000);  // 186,000 bytes: three pieces
  folder.writeFile("CUT.TXT", list.substr(0, 70'000));
  ASSERT_EQ(convert(folder, "CUT.TXT", "CUT").status, 0);
  folder.writeFile("ALL.TXT", list);
  ASSERT_EQ(convert(folder, "ALL.TXT", "ALL").status, 0);

  struct Row {
    Fault fault;
    const char* expected;  // the packet the run must give
  };
  for (const Row row : {Row{Fault::TRUNCATE, "CUT.MSG"}, Row{Fault::REMOVE, "ALL.MSG"},
                        Row{Fault::GROW, "ALL.MSG"}}) {
    SCOPED_TRACE(row.expected);
    folder.writeFile("LIST.TXT", list);
    FaultSeam seam;
    seam.calls().read = readWithFault;
    fault = row.fault, faultyFile = (folder / "LIST.TXT").string(), reads = 0;
    EXPECT_EQ(convert(folder, "LIST.TXT", "OURBBS").status, 0);
    EXPECT_GE(reads, 2);
    std::string expected = folder.readFile(row.expected);
    expected.replace(0, BLOCK_SIZE, folder.readFile("OURBBS.MSG").substr(0, BLOCK_SIZE));
    EXPECT_EQ(folder.readFile("OURBBS.MSG"), expected);
    std::filesystem::remove(folder / "OURBBS.MSG");
  }
}

// What happens to the list file between the count of /U and the conversion.
enum class Change { CUT, GROW, MORE_LINES };
Change change;
off_t seekWithChange(int fd, off_t offset, int whence) {
  switch (change) {
    case Change::CUT:
      truncate(faultyFile.c_str(), 70'000);
      break;
    case Change::GROW:
      std::ofstream(faultyFile, std::ios::app) << test::numberedLines(5000);
      break;
    case Change::MORE_LINES: {
      // The same length in short lines, written over the old ones.
      std::fstream file(faultyFile, std::ios::in | std::ios::out | std::ios::binary);
      for (int i = 0; i < 62'000; ++i)
        file << "x\r\n";
      break;
    }
  }
  return ::lseek(fd, offset, whence);
}

TEST(ListFileChangedWhileRead, NoPartNumberOfUniquePostsIsFalse) {
  TempFolder folder;
  const std::string list = test::numberedLines(3000);  // 186,000 bytes in 32 parts
  struct Row {
    Change change;
    int status;
    std::size_t messages;  // each numbered of 32
  };
  for (const Row row :
       {Row{Change::CUT, 51, 11}, Row{Change::GROW, 0, 32}, Row{Change::MORE_LINES, 51, 31}}) {
    SCOPED_TRACE(row.messages);
    folder.writeFile("LIST.TXT", list);
    FaultSeam seam;
    seam.calls().lseek = seekWithChange;
    change = row.change, faultyFile = (folder / "LIST.TXT").string();
    const test::RunOutcome outcome = test::runInProcess(
        {"/L:" + dosName(folder / "LIST.TXT"), "/R:" + dosName(folder / "OURBBS"), "/U"});
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.screen.find("\nError 51  at pgm-ctr: 21 \n") != std::string::npos,
              row.status != 0);
    const std::vector<test::WrittenMessage> messages =
        test::messagesOf(folder.readFile("OURBBS.MSG"));
    ASSERT_EQ(messages.size(), row.messages);
    for (std::size_t m = 0; m < messages.size(); ++m) {
      const std::string number = std::to_string(m + 1);
      EXPECT_EQ(
          fieldOf(messages[m].header, header::SUBJECT),
          fixedWidth("Message from Syso (" + std::string(2 - number.size(), '0') + number + "/32)",
                     header::SUBJECT.width));
    }
    std::filesystem::remove(folder / "OURBBS.MSG");
  }
}

TEST(ClosingTheFiles, AFailureIsReportedAfterBothAreClosed) {
  TempFolder folder;
  folder.writeFile("LIST.TXT", test::numberedLines(10));
  FaultSeam seam;
  static int closes;
  closes = 0;
  // The first close the run makes is the list file's.
  seam.calls().close = [](int fd) {
    ::close(fd);
    if (++closes > 1) return 0;
    errno = EIO;
    return -1;
  };
  const test::RunOutcome outcome = convert(folder, "LIST.TXT", "OURBBS");
  EXPECT_EQ(outcome.status, 72);
  EXPECT_NE(outcome.screen.find("\nError 72  at pgm-ctr: 3 \n"), std::string::npos)
      << outcome.screen;
  // The packet file was closed too, with its message whole.
  const std::string packet = folder.readFile("OURBBS.MSG");
  EXPECT_EQ(test::messagesOf(packet).size(), 1U);
  EXPECT_EQ(packet.size(), 3 * BLOCK_SIZE + 640U);
}

}  // namespace
}  // namespace tolbrix
