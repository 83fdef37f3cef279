// What survives a full disk, a kill and runs that meet on one packet.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/numbered_lines.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/screens_utf8.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// Where each message of the packet ends, the identification block first.
std::vector<std::size_t> messageEnds(const std::string& packet, std::size_t start) {
  std::vector<std::size_t> ends = {start + BLOCK_SIZE};
  for (const WrittenMessage& message : messagesOf(packet, start + BLOCK_SIZE)) {
    ends.push_back(ends.back() + BLOCK_SIZE + message.text.size());
  }
  return ends;
}

// The packet is the expected one cut back to a message boundary: whole messages only.
void expectWholePrefix(const std::string& packet, const std::string& full, std::size_t oldBytes) {
  const std::vector<std::size_t> ends = messageEnds(full, oldBytes);
  ASSERT_TRUE(packet.size() == oldBytes ||
              std::find(ends.begin(), ends.end(), packet.size()) != ends.end())
      << "the packet ends inside a message, at " << packet.size();
  EXPECT_EQ(packet.substr(0, std::min(packet.size(), oldBytes + BLOCK_SIZE)),
            full.substr(0, std::min(packet.size(), oldBytes + BLOCK_SIZE)));
  const std::vector<WrittenMessage> kept = messagesOf(packet, oldBytes + BLOCK_SIZE);
  const std::vector<WrittenMessage> all = messagesOf(full, oldBytes + BLOCK_SIZE);
  ASSERT_LE(kept.size(), all.size());
  for (std::size_t m = 0; m < kept.size(); ++m) {
    EXPECT_EQ(withoutDateAndTime(kept[m].header), withoutDateAndTime(all[m].header));
    EXPECT_EQ(kept[m].text, all[m].text);
  }
}

TEST(FileSizeLimit, AtEveryBlockBoundaryLeavesOnlyWholeMessages) {
  if (!testWrapper().empty()) {
    GTEST_SKIP() << "under a wrapper the tool's own writes fall under the limit too";
  }
  TempFolder folder;
  folder.writeFile("NOTICE.TXT", numberedLines(300));  // four messages
  for (const std::string& old : {std::string(), std::string("OLD")}) {
    SCOPED_TRACE("old bytes: " + std::to_string(old.size()));
    folder.writeFile("OURBBS.MSG", old);
    ASSERT_EQ(runTolbrix(folder.path(), {"/L:NOTICE.TXT", "/R:OURBBS"}).status, 0);
    const std::string full = folder.readFile("OURBBS.MSG");
    ASSERT_EQ(messagesOf(full, old.size() + BLOCK_SIZE).size(), 4U);

    std::vector<std::size_t> limits;
    for (std::size_t limit = 0; limit < full.size(); limit += BLOCK_SIZE)
      limits.push_back(limit);
    for (const std::size_t odd :
         {std::size_t{1}, std::size_t{127}, std::size_t{129}, std::size_t{5000}, full.size() - 1}) {
      limits.push_back(odd);
    }
    for (const std::size_t limit : limits) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      folder.writeFile("OURBBS.MSG", old);
      RunOptions options;
      options.fileSizeLimit = limit;
      const ProgramResult result =
          runTolbrix(folder.path(), {"/L:NOTICE.TXT", "/R:OURBBS"}, options);
      if (limit < old.size()) {
        // Not even the old bytes fit under the limit: the first write fails.
        EXPECT_EQ(result.status, 61);
        EXPECT_EQ(folder.readFile("OURBBS.MSG"), old);
        continue;
      }
      EXPECT_EQ(result.status, 61);
      const bool idBlockFits = limit >= old.size() + BLOCK_SIZE;
      EXPECT_EQ(result.console, reportAfterBanner(61, idBlockFits ? 9 : 8));
      const std::string packet = folder.readFile("OURBBS.MSG");
      EXPECT_EQ(packet.substr(0, old.size()), old);
      if (!idBlockFits) {
        EXPECT_EQ(packet, old);
        continue;
      }
      EXPECT_LE(packet.size(), limit);
      expectWholePrefix(packet, full, old.size());
      // Every message that fitted under the limit was kept.
      const std::vector<std::size_t> ends = messageEnds(full, old.size());
      std::size_t fitting = 0;
      for (const std::size_t end : ends) {
        if (end <= limit) fitting = end;
      }
      EXPECT_EQ(packet.size(), fitting);
    }
  }
}

// Waits until no run holds the packet's lock, so that a writer left by a killed run is done.
void waitForWriters(const std::filesystem::path& packet) {
  const int fd = ::open(packet.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  close(fd);
}

TEST(KilledRun, LeavesOnlyWholeMessagesEveryTime) {
  TempFolder folder;
  std::string list;
  for (int i = 0; i < 60; ++i)
    list += numberedLines(1000, {.prefix = "Chunk " + std::to_string(i) + " line "});
  folder.writeFile("BIG.TXT", list);  // some 3.7 MB, a thousand messages

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:BIG.TXT", "/R:FULL"}).status, 0);
  const auto runTime = std::chrono::steady_clock::now() - start;
  const std::string full = folder.readFile("FULL.MSG");

  constexpr int TRIALS = 50;
  int cutShort = 0;
  for (int trial = 0; trial < TRIALS; ++trial) {
    const unsigned seed = 20261222U + static_cast<unsigned>(trial);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Within the first half of a run, so that most kills land in it even on a busy machine.
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(runTime) *
                       std::uniform_real_distribution<double>(0.0, 0.5)(random);
    const std::string name = "K" + std::to_string(trial);
    const pid_t run = startTolbrix(folder.path(), {"/L:BIG.TXT", "/R:" + name});
    std::this_thread::sleep_for(delay);
    kill(run, SIGKILL);
    if (waitForProgram(run) == 128 + SIGKILL) ++cutShort;
    const std::filesystem::path packet = folder / (name + ".MSG");
    waitForWriters(packet);
    if (!std::filesystem::exists(packet)) continue;  // killed before it was created
    const std::string bytes = folder.readFile(name + ".MSG");
    if (bytes.empty()) continue;
    // The identification block carries the run's own packet id.
    ASSERT_GE(bytes.size(), BLOCK_SIZE);
    EXPECT_EQ(bytes.substr(0, BLOCK_SIZE), identificationBlock(name));
    std::string expected = full;
    expected.replace(0, BLOCK_SIZE, identificationBlock(name));
    expectWholePrefix(bytes, expected, 0);
    std::filesystem::remove(packet);
  }
  // The kills must have landed inside runs for the test to mean anything.
  EXPECT_GT(cutShort, TRIALS / 4);
}

TEST(ConcurrentRuns, SixteenRunsOnOneNewPacket) {
  constexpr int RUNS = 16;
  TempFolder folder;
  for (int run = 0; run < RUNS; ++run) {
    folder.writeFile("RUN" + std::to_string(run) + ".TXT",
                     numberedLines(250, {.prefix = "Run " + std::to_string(run) + " line "}));
  }
  std::vector<pid_t> runs;
  for (int run = 0; run < RUNS; ++run) {
    const std::string number = std::to_string(run);
    runs.push_back(
        startTolbrix(folder.path(), {"/L:RUN" + number + ".TXT", "/R:OURBBS", "/S:RUN " + number}));
  }
  for (const pid_t run : runs)
    EXPECT_EQ(waitForProgram(run), 0);

  const std::string packet = folder.readFile("OURBBS.MSG");
  EXPECT_EQ(packet.substr(0, BLOCK_SIZE), identificationBlock("OURBBS"));
  const std::vector<WrittenMessage> messages = messagesOf(packet);
  ASSERT_EQ(messages.size(), 3U * RUNS);
  std::size_t end = BLOCK_SIZE;
  for (const WrittenMessage& message : messages)
    end += BLOCK_SIZE + message.text.size();
  EXPECT_EQ(end, packet.size());

  // Each run's three messages stand together and in order, with the run's own lines.
  std::vector<bool> seen(RUNS, false);
  for (std::size_t m = 0; m < messages.size(); m += 3) {
    const std::string subject(fieldOf(messages[m].header, header::SUBJECT));
    const int run = std::stoi(subject.substr(4));
    ASSERT_GE(run, 0);
    ASSERT_LT(run, RUNS);
    EXPECT_FALSE(seen[run]) << "run " << run << " appears twice";
    seen[run] = true;
    for (std::size_t part = 0; part < 3; ++part) {
      EXPECT_EQ(fieldOf(messages[m + part].header, header::SUBJECT), subject);
    }
    // Lines 1 to 96, 97 to 190 and 191 to 250, behind the continuation openings.
    const std::string prefix = "Run " + std::to_string(run) + " line ";
    const std::string list = numberedLines(250, {.prefix = prefix});
    std::string carried;
    for (std::size_t part = 0; part < 3; ++part) {
      const std::vector<std::string>& lines = messages[m + part].lines;
      const std::size_t skip = part == 0 ? 0 : 2;
      const std::size_t closing = part == 2 ? 2 : 3;
      for (std::size_t i = skip; i + closing < lines.size(); ++i)
        carried += lines[i] + "\r\n";
    }
    EXPECT_EQ(carried, list);
  }
}

}  // namespace
}  // namespace tolbrix::test
