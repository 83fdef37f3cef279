// tolbrix-pack finishing what an interrupted pack left, waiting for a lock, failing to write the
// REP, and bounded in memory.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/held_lock.h"
#include "support/pack_runs.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// The line of a pack that finishes the interrupted one that left the staging file `entry`: the
// day on which it was moved aside, and what it holds.
std::string finishing(const TempFolder& folder, const std::string& entry, const std::string& what) {
  struct stat status {};
  EXPECT_EQ(stat((folder / entry).c_str(), &status), 0);
  std::tm local{};
  localtime_r(&status.st_ctime, &local);
  char month[32];
  std::strftime(month, sizeof month, "%B", &local);
  return "finishing the pack of " + std::to_string(local.tm_mday) + " " + month +
         " that was interrupted: " + what + "\n";
}

TEST(PackInterrupted, AStagingFileThatTheRepDoesNotRecordIsPackedFirst) {
  TempFolder folder;
  post(folder, "FIRST");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  const std::string first = repMember(folder);
  // A pack was killed after it had moved the message file aside.
  post(folder, "SECOND");
  const std::string second = folder.readFile("OURBBS.MSG");
  std::filesystem::rename(folder / "OURBBS.MSG", folder / ".OURBBS.MSG.staged-00000000deadbeef");
  post(folder, "THIRD");
  const std::string third = folder.readFile("OURBBS.MSG");
  const std::string finished =
      finishing(folder, ".OURBBS.MSG.staged-00000000deadbeef", "1 message");

  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  const std::string member = repMember(folder);
  EXPECT_EQ(member, first + second.substr(BLOCK_SIZE) + third.substr(BLOCK_SIZE));
  EXPECT_EQ(result.output, finished + summary(3, 2, member.size()));
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".OURBBS.ledger", "OURBBS.REP"}));
}

TEST(PackInterrupted, AStagingFileThatTheRepRecordsIsRemovedAndNotPackedAgain) {
  TempFolder folder;
  post(folder, "FIRST");
  const std::string first = folder.readFile("OURBBS.MSG");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  // A pack was killed after it had put the REP in place but before it removed the staging file.
  const std::string comment = readWithZipfile(folder / "OURBBS.REP").comment;
  ASSERT_EQ(comment, "tolbrix-pack packed the staging files up to 1");
  folder.writeFile(".OURBBS.MSG.staged-1", first);
  post(folder, "SECOND");
  const std::string second = folder.readFile("OURBBS.MSG");
  const std::string finished =
      finishing(folder, ".OURBBS.MSG.staged-1", "the REP holds its 1 message already");

  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  const std::string member = repMember(folder);
  EXPECT_EQ(member, first + second.substr(BLOCK_SIZE));
  EXPECT_EQ(result.output, finished + summary(2, 1, member.size()));
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".OURBBS.ledger", "OURBBS.REP"}));
}

TEST(PackInterrupted, WhatAPackOfTheVersionBeforeTheNumbersLeftIsFinished) {
  // That version recorded the staging file it packed by its name and a digest of its bytes.
  const auto recordOf = [](const std::string& entry, char digit) {
    return "tolbrix-pack staged " + entry + " sha256 " + std::string(64, digit);
  };
  struct Row {
    const char* name;
    std::string id;
    std::string staged;    // the staging file that a pack of that version left
    std::string recorded;  // the one that the REP's comment records
    bool packedAgain;
  };
  const Row rows[] = {
      {"killed after the REP was in place", "OURBBS", ".OURBBS.MSG.staged-0123456789abcdef",
       ".OURBBS.MSG.staged-0123456789abcdef", false},
      {"killed before", "OURBBS", ".OURBBS.MSG.staged-0123456789abcdef",
       ".OURBBS.MSG.staged-00000000deadbeef", true},
      // A record that is cut at its blanks would name no staging file of the id.
      {"an id with a blank, killed after the REP was in place", "OUR BBS",
       ".OUR BBS.MSG.staged-0123456789abcdef", ".OUR BBS.MSG.staged-0123456789abcdef", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::string first = written(folder, "FIRST", row.id);
    const std::string second = written(folder, "SECOND", row.id);
    writeRep(folder, row.id + ".REP",
             {{row.id + ".MSG", row.packedAgain ? first : first + second.substr(BLOCK_SIZE)}},
             recordOf(row.recorded, row.packedAgain ? '0' : 'f'));
    folder.writeFile(row.staged, second);
    post(folder, "THIRD", row.id);
    const std::string third = folder.readFile(row.id + ".MSG");
    const std::string finished = finishing(
        folder, row.staged, row.packedAgain ? "1 message" : "the REP holds its 1 message already");

    const ProgramResult result = runPack(folder, {row.id + ".MSG"});
    EXPECT_EQ(result.status, 0) << result.console;
    const std::string member = unzipMember(folder / (row.id + ".REP"), row.id + ".MSG");
    EXPECT_EQ(member, first + second.substr(BLOCK_SIZE) + third.substr(BLOCK_SIZE));
    EXPECT_EQ(result.output,
              finished + summary(3, row.packedAgain ? 2 : 1, member.size(), row.id + ".REP"));
    EXPECT_EQ(entriesOf(folder),
              (std::vector<std::string>{"." + row.id + ".ledger", row.id + ".REP"}));
  }
}

TEST(PackFailing, AFileSizeLimitFailsTheNewRepAndLeavesTheFolderAsItWas) {
  struct Row {
    const char* name;
    bool withRep;
  };
  for (const Row row : {Row{"a new packet", false}, Row{"a REP to extend", true}}) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    if (row.withRep) {
      post(folder, "OLD");
      ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
    }
    post(folder, "FIRST");
    post(folder, "SECOND");
    const std::map<std::string, std::string> before = folderState(folder.path());
    RunOptions options;
    options.fileSizeLimit = 100;  // less than any REP
    const ProgramResult result =
        runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.console, "tolbrix-pack: cannot write .OURBBS.REP.new: File too large\n");
    // The message file has its name back, and neither the new REP nor a staging file is left.
    EXPECT_EQ(folderState(folder.path()), before);
  }
}

TEST(PackLocks, AWaitIsToldAfterASecondAndGoesOn) {
  struct Row {
    const char* locked;
    std::string line;  // on standard error, while the pack waits
  };
  const Row rows[] = {
      {".", "tolbrix-pack: waiting for the folder .: another pack holds its lock\n"},
      {"OURBBS.MSG",
       "tolbrix-pack: waiting for OURBBS.MSG: a run of tolbrix is writing it, or tolbrix-check "
       "reading it\n"},
      {".OURBBS.MSG.staged-1",
       "tolbrix-pack: waiting for .OURBBS.MSG.staged-1: another process holds its lock\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locked);
    TempFolder folder;
    post(folder, "FIRST");
    std::filesystem::rename(folder / "OURBBS.MSG", folder / ".OURBBS.MSG.staged-1");
    post(folder, "SECOND");
    // Standard error goes to a file, so that the line can be seen while the pack waits.
    folder.writeFile("CONSOLE.TXT", "");
    const auto console = [&folder] { return folder.readFile("CONSOLE.TXT"); };
    RunOptions options;
    options.launcher = {"sh", "-c", "exec \"$@\" 2> CONSOLE.TXT", "sh"};
    options.timeoutSeconds = 60;
    HeldLock lock(folder / row.locked);
    ProgramResult result;
    std::thread pack([&] {
      result = runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (console() != row.line && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(console(), row.line);
    lock.release();
    pack.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console(), row.line);
    EXPECT_EQ(subjectsOf(repMember(folder)), (std::vector<std::string>{"FIRST", "SECOND"}));
  }
}

// Packs a fresh copy of the packet under the address-space limit; the status, and the member
// packed when it is 0. A pack that fails must have changed nothing.
std::pair<int, std::string> packUnderLimit(const std::string& packet, rlim_t limit) {
  TempFolder folder;
  folder.writeFile("OURBBS.MSG", packet);
  RunOptions options;
  options.addressSpaceLimit = limit;
  const ProgramResult result =
      runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
  if (result.status != 0) {
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"OURBBS.MSG"}) << result.console;
    return {result.status, ""};
  }
  return {0, repMember(folder)};
}

TEST(PackMemory, ALargePacketTakesNoMoreMemoryThanASmallOne) {
  if (builtWithAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
  }
  if (!testWrapper().empty()) GTEST_SKIP() << "the limit would fall on the wrapper too";
  TempFolder folder;
  const std::string small = written(folder, "SMALL", "OURBBS");
  // 32 MiB and more: one message, again and again.
  const std::string one = written(folder, "LARGE", "OURBBS").substr(BLOCK_SIZE);
  std::string large = identificationBlock("OURBBS");
  while (large.size() < (std::size_t{32} << 20))
    large += one;

  constexpr rlim_t MIB = rlim_t{1} << 20;
  rlim_t enough = 0;
  // From below what loading the program takes; every pack that fails says so, never aborts.
  for (rlim_t limit = 4 * MIB; limit <= 512 * MIB && enough == 0; limit += 2 * MIB) {
    const auto [status, member] = packUnderLimit(small, limit);
    SCOPED_TRACE("limit " + std::to_string(limit / MIB) + " MiB");
    if (status == 0) {
      EXPECT_EQ(member, small);
      enough = limit;
    } else {
      EXPECT_TRUE(status == 2 || status == 125 || status == 127 || status == 128 + SIGSEGV)
          << status;
    }
  }
  ASSERT_GT(enough, 0) << "no limit left room for a pack";
  const auto [status, member] = packUnderLimit(large, enough + 4 * MIB);
  EXPECT_EQ(status, 0) << "a pack of " << large.size() << " bytes needs more than "
                       << (enough + 4 * MIB) / MIB << " MiB, one of " << small.size() << " bytes "
                       << enough / MIB << " MiB";
  EXPECT_TRUE(member == large) << "the member differs from the packet";
}

}  // namespace
}  // namespace tolbrix::test
