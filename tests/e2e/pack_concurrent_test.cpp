// tolbrix-pack while runs of tolbrix append to the packet it packs, and while it is killed at
// random moments: every message that a run wrote is packed once, in the order of the runs. The
// packet's id has a blank and a letter beyond ASCII, as in the tests of single kills.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "packet/layout.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

using Clock = std::chrono::steady_clock;

ProgramResult runPack(const TempFolder& folder) {
  return runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {OUR_BAD.messageFile});
}

std::string repMember(const TempFolder& folder) {
  return zipfileMember(folder / OUR_BAD.rep, OUR_BAD.member);
}

// Starts a run of tolbrix whose message carries the subject.
pid_t startRun(const TempFolder& folder, const std::string& subject) {
  const std::string list = "L" + subject + ".TXT";
  folder.writeFile(list, "Text of " + subject + "\r\n");
  return startTolbrix(folder.path(), {"/R:" + OUR_BAD.id, "/L:" + list, "/S:" + subject, "/C:3"});
}

// Runs of tolbrix, one at a time, each with a subject of its own: RUN0, RUN1, ...
class SuccessiveRuns {
 public:
  explicit SuccessiveRuns(const TempFolder& folder) : folder_(folder) {}

  // Starts the next run when the last has ended.
  void keepGoing() {
    if (running_ > 0) {
      int status = 0;
      if (waitpid(running_, &status, WNOHANG) == 0) return;
      statuses_.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    running_ = startRun(folder_, "RUN" + std::to_string(statuses_.size()));
  }
  // Waits for the run that is going; gives each run's exit status, in run order.
  const std::vector<int>& finish() {
    if (running_ > 0) statuses_.push_back(waitForProgram(running_));
    running_ = 0;
    return statuses_;
  }

 private:
  const TempFolder& folder_;
  pid_t running_ = 0;
  std::vector<int> statuses_;
};

// The seed of TOLBRIX_PACK_SEED, which repeats a run that failed, or a new one.
unsigned seedOfThisRun() {
  if (const char* given = std::getenv("TOLBRIX_PACK_SEED")) return std::stoul(given);
  return std::random_device()();
}

// Every run that exited 0 has its message there once; a run that failed has it there once or
// not at all.
void expectEveryRunOnce(const std::vector<std::string>& subjects,
                        const std::vector<int>& statuses) {
  std::map<std::string, int> seen;
  for (const std::string& subject : subjects)
    ++seen[subject];
  for (const auto& [subject, count] : seen)
    EXPECT_EQ(count, 1) << subject << " came " << count << " times";
  for (std::size_t run = 0; run < statuses.size(); ++run) {
    const std::string subject = "RUN" + std::to_string(run);
    if (statuses[run] == 0) {
      EXPECT_TRUE(seen.contains(subject)) << subject << " exited 0, and its message is lost";
    }
  }
  EXPECT_LE(seen.size(), statuses.size());
}

// The messages stand in the order of the runs, or of the rounds of `runsPerRound` runs that
// went at the same time.
void expectRunOrder(const std::vector<std::string>& subjects, int runsPerRound) {
  int last = 0;
  for (const std::string& subject : subjects) {
    const int round = std::stoi(subject.substr(3)) / runsPerRound;
    EXPECT_GE(round, last) << subject << " stands after a message of a later run";
    last = round;
  }
}

TEST(PackKilled, FiftyKillsAtRandomMomentsWhileRunsAppendLoseNothing) {
  if (!testWrapper().empty())
    GTEST_SKIP() << "fifty packs and their runs take too long under the wrapper";
  const unsigned seed = seedOfThisRun();
  SCOPED_TRACE("seed " + std::to_string(seed) + "; TOLBRIX_PACK_SEED=" + std::to_string(seed) +
               " repeats this run");
  std::mt19937 random(seed);
  TempFolder folder;
  ASSERT_EQ(waitForProgram(startRun(folder, "FIRST")), 0);
  // Each kill falls at a random moment of the longest whole pack seen so far.
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(runPack(folder).status, 0);
  auto longestPack = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);

  SuccessiveRuns runs(folder);
  int killed = 0;
  // Fifty packs killed before they ended; a pack that ends first must have packed.
  for (int round = 0; killed < 50 && round < 500; ++round) {
    const Clock::time_point started = Clock::now();
    const pid_t pack = startProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {OUR_BAD.messageFile});
    std::uniform_int_distribution<long> delay(0, longestPack.count());
    const Clock::time_point killAt = started + std::chrono::microseconds(delay(random));
    int status = 0;
    bool ended = false;
    while (Clock::now() < killAt && !(ended = waitpid(pack, &status, WNOHANG) == pack)) {
      runs.keepGoing();
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    if (ended) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
      longestPack =
          std::max(longestPack,
                   std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started));
    } else {
      ::kill(pack, SIGKILL);
      const int outcome = waitForProgram(pack);
      if (outcome == 128 + SIGKILL) {
        ++killed;
      } else {
        EXPECT_EQ(outcome, 0) << "round " << round;
      }
    }
    runs.keepGoing();
  }
  EXPECT_EQ(killed, 50) << "too few packs were killed before they ended";
  const std::vector<int> statuses = runs.finish();
  const ProgramResult last = runPack(folder);
  ASSERT_EQ(last.status, 0) << last.console;

  const std::string member = repMember(folder);
  std::vector<std::string> subjects = subjectsOf(member);
  ASSERT_EQ(subjects.front(), "FIRST");
  subjects.erase(subjects.begin());
  // Every message whole: they fill the member to its last byte.
  std::size_t end = BLOCK_SIZE;
  for (const WrittenMessage& message : messagesOf(member))
    end += BLOCK_SIZE + message.text.size();
  EXPECT_EQ(end, member.size());
  expectEveryRunOnce(subjects, statuses);
  expectRunOrder(subjects, 1);
  EXPECT_FALSE(folder.exists(OUR_BAD.messageFile));
  for (const auto& [name, state] : folderState(folder.path())) {
    // The ledger stays beside the REP.
    EXPECT_TRUE(!name.starts_with(".") || name == "." + OUR_BAD.id + ".ledger")
        << name << " was left behind";
  }
}

TEST(PackConcurrent, RunsAndPacksAtTheSameTimeFiftyRoundsLoseNothing) {
  if (!testWrapper().empty()) GTEST_SKIP() << "fifty rounds take too long under the wrapper";
  TempFolder folder;
  // A packet to begin with: a pack that finds neither it nor a REP takes its name for a mistake.
  ASSERT_EQ(waitForProgram(startRun(folder, "FIRST")), 0);
  std::vector<int> statuses;
  for (int round = 0; round < 50; ++round) {
    std::vector<pid_t> runs;
    pid_t pack = 0;
    for (int i = 0; i < 2; ++i) {
      runs.push_back(startRun(folder, "RUN" + std::to_string(statuses.size() + i)));
      if (i == 0) pack = startProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {OUR_BAD.messageFile});
    }
    for (const pid_t run : runs)
      statuses.push_back(waitForProgram(run));
    EXPECT_EQ(waitForProgram(pack), 0) << "round " << round;
  }
  std::string messages;
  if (folder.exists(OUR_BAD.rep)) messages = repMember(folder);
  if (folder.exists(OUR_BAD.messageFile)) {
    const std::string packet = folder.readFile(OUR_BAD.messageFile);
    messages += messages.empty() ? packet : packet.substr(BLOCK_SIZE);
  }
  // The two runs of a round may take turns either way; the rounds follow one another.
  std::vector<std::string> subjects = subjectsOf(messages);
  ASSERT_EQ(subjects.front(), "FIRST");
  subjects.erase(subjects.begin());
  expectEveryRunOnce(subjects, statuses);
  expectRunOrder(subjects, 2);
  for (std::size_t run = 0; run < statuses.size(); ++run)
    EXPECT_EQ(statuses[run], 0) << "RUN" << run;
}

}  // namespace
}  // namespace tolbrix::test
