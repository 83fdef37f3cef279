// A run that is short of memory: a report of error 7 and whole messages, never an abort.
#include <csignal>

#include <gtest/gtest.h>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/numbered_lines.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/screens.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

constexpr rlim_t KIB = 1024;

// A program that could not even be loaded under the limit never reached its own code.
bool neverStarted(int status) {
  return status == 125 || status == 127 || status == 128 + SIGSEGV;
}

TEST(OutOfMemory, EveryLimitGivesAReportOfError7OrAWholeConversion) {
  if (builtWithAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
  }
  if (!testWrapper().empty()) GTEST_SKIP() << "the limit would fall on the wrapper too";
  if (underEmulator()) GTEST_SKIP() << "under qemu-user, RLIMIT_AS falls on qemu itself";
  TempFolder folder;
  folder.writeFile("LIST.TXT", numberedLines(30'000));  // some 1.8 MB: two batches and more
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:FULL"}).status, 0);
  const std::vector<WrittenMessage> full = messagesOf(folder.readFile("FULL.MSG"));

  bool started = false;
  int reports = 0;
  int conversions = 0;
  // From below what loading the program takes up to well above what a run needs.
  for (rlim_t limit = 256 * KIB; limit <= 16 * 1024 * KIB && conversions < 3; limit += 32 * KIB) {
    SCOPED_TRACE("limit " + std::to_string(limit / KIB) + " KiB");
    std::filesystem::remove(folder / "OURBBS.MSG");
    RunOptions options;
    options.addressSpaceLimit = limit;
    const ProgramResult result = runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:OURBBS"}, options);
    if (!started && neverStarted(result.status)) continue;
    started = true;
    if (result.status == 0) {
      ++conversions;
    } else {
      ASSERT_EQ(result.status, 7) << result.console;
      expectLogReport(result.console, 7, 17);
      ++reports;
    }
    if (!folder.exists("OURBBS.MSG")) continue;
    // The identification block, then the first messages of the full run, each of them whole.
    const std::string packet = folder.readFile("OURBBS.MSG");
    if (packet.empty()) continue;
    ASSERT_GE(packet.size(), BLOCK_SIZE);
    EXPECT_EQ(packet.substr(0, BLOCK_SIZE), identificationBlock("OURBBS"));
    const std::vector<WrittenMessage> kept = messagesOf(packet);
    std::size_t end = BLOCK_SIZE;
    for (std::size_t m = 0; m < kept.size(); ++m) {
      ASSERT_LT(m, full.size());
      EXPECT_EQ(withoutDateAndTime(kept[m].header), withoutDateAndTime(full[m].header));
      EXPECT_EQ(kept[m].text, full[m].text);
      end += BLOCK_SIZE + kept[m].text.size();
    }
    EXPECT_EQ(end, packet.size());
  }
  EXPECT_GT(reports, 0) << "no limit fell inside the run";
  EXPECT_GT(conversions, 0) << "no limit left room for the run";
}

}  // namespace
}  // namespace tolbrix::test
