// A list file that is cut short or removed while the run reads it.
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "driver/run.h"
#include "packet/layout.h"
#include "support/fault_seam.h"
#include "support/list_bytes.h"
#include "support/packet_bytes.h"
#include "support/recording_console.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::FaultSeam;
using test::TempFolder;

std::string listOf(int count) {
  return test::numberedLines(count);
}

// A name with its folders, as a sysop writes it: a "/" would begin a new switch.
std::string dosName(const std::filesystem::path& path) {
  std::string name = path.string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

int convert(const TempFolder& folder, const std::string& list, const std::string& packet) {
  test::RecordingConsole console;
  return runProgram({{"/L:" + dosName(folder / list), "/R:" + dosName(folder / packet)},
                     console,
                     [] { return false; },
                     [] {
                       return ClockInstant{1'700'000'000, 0};
                     }});
}

// What happens to the list file when the run asks for its second piece.
enum class Fault { TRUNCATE, REMOVE };
Fault fault;
std::string faultyFile;
int reads;
ssize_t readWithFault(int fd, void* buffer, size_t count) {
  if (++reads == 2) {
    if (fault == Fault::TRUNCATE) {
      truncate(faultyFile.c_str(), 70'000);
    } else {
      unlink(faultyFile.c_str());
    }
  }
  return ::read(fd, buffer, count);
}

TEST(ListFileChangedWhileRead, ConvertsWhatCouldBeReadIntoWholeMessages) {
  TempFolder folder;
  const std::string list = listOf(3000);  // 186,000 bytes: three pieces
  folder.writeFile("CUT.TXT", list.substr(0, 70'000));
  ASSERT_EQ(convert(folder, "CUT.TXT", "CUT"), 0);
  folder.writeFile("ALL.TXT", list);
  ASSERT_EQ(convert(folder, "ALL.TXT", "ALL"), 0);

  struct Row {
    Fault fault;
    const char* expected;  // the packet the run must give
  };
  for (const Row row : {Row{Fault::TRUNCATE, "CUT.MSG"}, Row{Fault::REMOVE, "ALL.MSG"}}) {
    SCOPED_TRACE(row.expected);
    folder.writeFile("LIST.TXT", list);
    FaultSeam seam;
    seam.calls().read = readWithFault;
    fault = row.fault, faultyFile = (folder / "LIST.TXT").string(), reads = 0;
    EXPECT_EQ(convert(folder, "LIST.TXT", "OURBBS"), 0);
    EXPECT_GE(reads, 2);
    std::string expected = folder.readFile(row.expected);
    expected.replace(0, BLOCK_SIZE, folder.readFile("OURBBS.MSG").substr(0, BLOCK_SIZE));
    EXPECT_EQ(folder.readFile("OURBBS.MSG"), expected);
    std::filesystem::remove(folder / "OURBBS.MSG");
  }
}

TEST(ClosingTheFiles, AFailureIsReportedAfterBothAreClosed) {
  TempFolder folder;
  folder.writeFile("LIST.TXT", listOf(10));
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
  test::RecordingConsole console;
  const int status =
      runProgram({{"/L:" + dosName(folder / "LIST.TXT"), "/R:" + dosName(folder / "OURBBS")},
                  console,
                  [] { return false; },
                  [] {
                    return ClockInstant{1'700'000'000, 0};
                  }});
  EXPECT_EQ(status, 72);
  EXPECT_TRUE(console.transcript.ends_with("\nError 72  at pgm-ctr: 3 ")) << console.transcript;
  // The packet file was closed too, with its message whole.
  const std::string packet = folder.readFile("OURBBS.MSG");
  EXPECT_EQ(test::messagesOf(packet).size(), 1U);
  EXPECT_EQ(packet.size(), 3 * BLOCK_SIZE + 640U);
}

}  // namespace
}  // namespace tolbrix
