// What survives a full disk, a kill and runs that meet on one packet.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/numbered_lines.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/screens.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"
#include "support/terminal_run.h"

namespace tolbrix::test {
namespace {

// A packet that a run wrote whole, to hold the packets of runs cut short against. It is taken
// apart once: a trial looks at its own packet only.
class WholeRun {
 public:
  // The run's messages begin at `firstMessage`.
  WholeRun(std::string packet, std::size_t firstMessage)
      : packet_(std::move(packet)), ends_{firstMessage} {
    for (const WrittenMessage& message : messagesOf(packet_, firstMessage))
      ends_.push_back(ends_.back() + BLOCK_SIZE + message.text.size());
  }

  const std::string& bytes() const { return packet_; }
  // Where each message ends, after the start of the first.
  const std::vector<std::size_t>& ends() const { return ends_; }

  // `packet` holds `front`, then the first messages of this run, each of them whole and the same
  // but for its date and time.
  void expectCutBack(std::string_view packet, std::string_view front) const {
    ASSERT_EQ(front.size(), ends_.front());
    ASSERT_TRUE(std::find(ends_.begin(), ends_.end(), packet.size()) != ends_.end())
        << "the packet ends inside a message, at " << packet.size();
    EXPECT_TRUE(packet.substr(0, front.size()) == front);
    const std::string_view whole = packet_;
    for (std::size_t m = 0; ends_[m] < packet.size(); ++m) {
      const std::size_t start = ends_[m];
      SCOPED_TRACE("the message at " + std::to_string(start));
      EXPECT_EQ(withoutDateAndTime(std::string(packet.substr(start, BLOCK_SIZE))),
                withoutDateAndTime(packet_.substr(start, BLOCK_SIZE)));
      const std::size_t textStart = start + BLOCK_SIZE;
      const std::size_t textSize = ends_[m + 1] - textStart;
      EXPECT_TRUE(packet.substr(textStart, textSize) == whole.substr(textStart, textSize));
    }
  }

 private:
  std::string packet_;
  std::vector<std::size_t> ends_;
};

TEST(FileSizeLimit, AtEveryBlockBoundaryLeavesOnlyWholeMessages) {
  if (!testWrapper().empty()) {
    GTEST_SKIP() << "under a wrapper the tool's own writes fall under the limit too";
  }
  TempFolder folder;
  folder.writeFile("NOTICE.TXT", numberedLines(300));  // four messages
  // A new packet, and one of its identification block alone, which is extended as it is: in
  // both the messages begin behind the first block.
  for (const std::string& old : {std::string(), identificationBlock("OURBBS")}) {
    SCOPED_TRACE("old bytes: " + std::to_string(old.size()));
    folder.writeFile("OURBBS.MSG", old);
    ASSERT_EQ(runTolbrix(folder.path(), {"/L:NOTICE.TXT", "/R:OURBBS"}).status, 0);
    const std::string full = folder.readFile("OURBBS.MSG");
    const WholeRun whole(full, BLOCK_SIZE);
    ASSERT_EQ(whole.ends().size(), 5U);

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
      EXPECT_EQ(result.status, 61);
      const std::string packet = folder.readFile("OURBBS.MSG");
      if (limit < BLOCK_SIZE) {
        // The first write fails: the identification block of the new packet, or the first
        // message behind the old bytes, which are over the limit already.
        expectLogReport(result.console, 61, old.empty() ? 8 : 9);
        EXPECT_EQ(packet, old);
        continue;
      }
      expectLogReport(result.console, 61, 9);
      EXPECT_LE(packet.size(), limit);
      whole.expectCutBack(packet, std::string_view(full).substr(0, BLOCK_SIZE));
      // Every message that fitted under the limit was kept.
      std::size_t fitting = 0;
      for (const std::size_t end : whole.ends()) {
        if (end <= limit) fitting = end;
      }
      EXPECT_EQ(packet.size(), fitting);
    }
  }
}

TEST(FullDisk, ASmallDiskThatFillsUpKeepsWholeMessages) {
  TempFolder folder;
  const SmallDisk disk(folder / "disk", std::size_t{64} * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  folder.writeFile("NOTICE.TXT", numberedLines(2000));  // some 130 KB of packet
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:NOTICE.TXT", "/R:OURBBS"}).status, 0);
  const WholeRun whole(folder.readFile("OURBBS.MSG"), BLOCK_SIZE);

  const ProgramResult result = runTolbrix(disk.path(), {"/L:..\\NOTICE.TXT", "/R:OURBBS"});
  EXPECT_EQ(result.status, 61);
  expectLogReport(result.console, 61, 9);
  const std::string packet = readWholeFile(disk.path() / "OURBBS.MSG");
  EXPECT_GT(packet.size(), BLOCK_SIZE);
  EXPECT_LE(packet.size(), std::size_t{64} * 1024);
  whole.expectCutBack(packet, identificationBlock("OURBBS"));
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
  const WholeRun whole(folder.readFile("FULL.MSG"), BLOCK_SIZE);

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
    whole.expectCutBack(bytes, identificationBlock(name));
    std::filesystem::remove(packet);
  }
  // The kills must have landed inside runs for the test to mean anything.
  EXPECT_GT(cutShort, TRIALS / 4);
}

TEST(KilledRun, AtEachOfItsWritesLeavesWholeMessagesAndWhatItHandedOver) {
  if (const std::string why = straceMissing(); !why.empty()) GTEST_SKIP() << why;
  TempFolder folder;
  // Some 1.4 MB: several batches, each handed over by starting a child and waiting for it,
  // after the run's writes to the console.
  folder.writeFile("BIG.TXT", numberedLines(22'000));
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:BIG.TXT", "/R:FULL"}).status, 0);
  const WholeRun whole(folder.readFile("FULL.MSG"), BLOCK_SIZE);

  int partial = 0;  // kills after which some messages but not all were in the packet
  // strace counts each call on its own: each kind of call is killed at in turn.
  for (const std::string call : {"write", "clone", "wait4"}) {
    std::size_t before = 0;
    for (int write = 1;; ++write) {
      SCOPED_TRACE("killed at its " + call + " " + std::to_string(write));
      ASSERT_LT(write, 200) << "the run never got past its writes";
      const std::string name = "K" + std::to_string(write);
      // The run alone is traced: its child is left to finish what it was given.
      const ProgramResult result =
          runUnderStrace(folder.path(),
                         {"-o", "/dev/null", "-e", "trace=" + call, "-e",
                          "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(write)},
                         TOLBRIX_PROGRAM, {"/L:BIG.TXT", "/R:" + name});
      const std::filesystem::path packet = folder / (name + ".MSG");
      waitForWriters(packet);
      const std::string bytes =
          std::filesystem::exists(packet) ? folder.readFile(name + ".MSG") : "";
      if (!bytes.empty()) whole.expectCutBack(bytes, identificationBlock(name));
      // A later kill never leaves less: every batch handed over before it lands.
      EXPECT_GE(bytes.size(), before);
      before = bytes.size();
      std::filesystem::remove(packet);
      if (result.status == 0) {
        EXPECT_EQ(bytes.size(), whole.bytes().size());
        break;
      }
      ASSERT_EQ(result.status, 128 + SIGKILL) << result.console;
      if (bytes.size() > BLOCK_SIZE && bytes.size() < whole.bytes().size()) ++partial;
    }
  }
  // The kills at the hand-overs were among them, each with the batches before it written.
  EXPECT_GE(partial, 2);
}

// The ways a run is stopped from outside short of a SIGKILL, as a sysop meets them.
enum class Stop { GROUP_TERM, GROUP_HANGUP, BY_NAME, TIMEOUT, TERMINAL_CLOSED };

// The name and the parent of a process, from its line in /proc; no name when it is gone.
struct ProcessEntry {
  std::string name;
  pid_t parent = 0;
};

ProcessEntry processEntry(pid_t process) {
  const std::string file = "/proc/" + std::to_string(process) + "/stat";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char line[512];
  const ssize_t got = read(fd, line, sizeof line - 1);
  close(fd);
  if (got <= 0) return {};
  const std::string_view text(line, static_cast<std::size_t>(got));
  // "pid (name) state parent ...": the name may hold blanks and parentheses.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  ProcessEntry entry{std::string(text.substr(open + 1, close - open - 1))};
  char state = 0;
  line[got] = '\0';
  if (std::sscanf(line + close + 1, " %c %d", &state, &entry.parent) != 2) return {};
  return entry;
}

// The pid that the system gave to its newest process.
pid_t newestPid() {
  const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  return got > 0 ? static_cast<pid_t>(std::strtol(text, nullptr, 10)) : 0;
}

// Sends the signal as pkill does with the run's name, to every process of that name, but only to
// the run and to what it started: other tests may run tolbrix meanwhile. The run has one child
// at a time, started after it; looking at the newest pids first, down to the run's own, finds a
// child that lives for no more than a write, where a look through all of /proc would take longer
// than the write. (After pids wrap around, no child is found and the run alone is signalled.)
void signalByName(pid_t run, int signal) {
  const std::string name = processEntry(run).name;
  std::optional<pid_t> child;
  for (pid_t process = newestPid(); process > run && !child; --process) {
    const ProcessEntry entry = processEntry(process);
    if (entry.parent == run && entry.name == name) child = process;
  }
  kill(run, signal);
  if (child) kill(*child, signal);
}

bool hasEnded(pid_t process) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == process;
}

// A run of the built tolbrix, started so that it can be stopped in one of the ways.
class StoppableRun {
 public:
  StoppableRun(Stop way, const std::filesystem::path& folder,
               const std::vector<std::string>& arguments)
      : way_(way) {
    if (way == Stop::TERMINAL_CLOSED) {
      terminal_.emplace(folder, arguments);
      return;
    }
    RunOptions options;
    // Time enough never to run out by itself: the test says when the time is up.
    if (way == Stop::TIMEOUT) options.launcher = {"timeout", "600"};
    // A process group of its own, as a shell gives a command.
    pid_ = startTolbrix(folder, arguments, options);
  }

  void stop() {
    switch (way_) {
      case Stop::GROUP_TERM:  // kill -TERM -- -PGID
        kill(-pid_, SIGTERM);
        return;
      case Stop::GROUP_HANGUP:  // kill -HUP -- -PGID
        kill(-pid_, SIGHUP);
        return;
      case Stop::BY_NAME:  // pkill tolbrix
        signalByName(pid_, SIGTERM);
        return;
      case Stop::TIMEOUT:  // what timeout does when its time is up: its command, then its group
        kill(pid_, SIGALRM);
        return;
      case Stop::TERMINAL_CLOSED:
        terminal_->closeTerminal();
        return;
    }
  }

  bool ended() const { return terminal_ ? terminal_->ended() : hasEnded(pid_); }
  void wait() {
    if (terminal_) {
      terminal_->wait();
    } else {
      waitForProgram(pid_);
    }
  }

 private:
  Stop way_;
  pid_t pid_ = -1;
  std::optional<TerminalRun> terminal_;
};

// Waits until the file has at least `size` bytes or the run has ended, looking all the time, so
// that what comes next happens while the write that passed the size is still going on.
void waitForSize(const std::filesystem::path& file, std::size_t size, const StoppableRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  struct stat status {};
  while (
      !(::stat(file.c_str(), &status) == 0 && static_cast<std::size_t>(status.st_size) >= size)) {
    if (run.ended() || std::chrono::steady_clock::now() > deadline) return;
  }
}

TEST(StoppedRun, SignalsToTheWholeRunLeaveOnlyWholeMessages) {
  TempFolder folder;
  // Some 30 MB of list file: the signal goes out during the first of some hundred batches, and
  // those behind it keep the run busy for long enough that it is still running when the signal
  // comes, even on a loaded machine where a fast build converts 3 MB before the signal has left.
  // A run that the signal stops converts no more than the first batches.
  folder.writeFile("BIG.TXT", numberedLines(500'000));
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:BIG.TXT", "/R:FULL"}).status, 0);
  const WholeRun whole(folder.readFile("FULL.MSG"), BLOCK_SIZE);
  ASSERT_GT(whole.bytes().size(), 2 * MESSAGE_BATCH_BYTES + BLOCK_SIZE);

  struct Way {
    Stop stop;
    const char* name;
  };
  const Way ways[] = {
      {Stop::GROUP_TERM, "kill -TERM -- -PGID"},
      {Stop::GROUP_HANGUP, "kill -HUP -- -PGID"},
      {Stop::BY_NAME, "pkill tolbrix"},
      {Stop::TIMEOUT, "timeout"},
      {Stop::TERMINAL_CLOSED, "the terminal closed"},
  };
  // A run under a wrapper such as valgrind takes some fifty times as long, and one that a signal
  // ends gives the wrapper no chance to report: a few trials show that the writes hold there too.
  const int TRIALS = testWrapper().empty() ? 20 : 3;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    int stopped = 0;
    for (int trial = 0; trial < TRIALS; ++trial) {
      const unsigned seed = 20261223U + static_cast<unsigned>(trial);
      SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      // A size inside the first batch: the stop follows while that batch is being written.
      const std::size_t size = std::uniform_int_distribution<std::size_t>(
          2 * BLOCK_SIZE, MESSAGE_BATCH_BYTES * 9 / 10)(random);
      const std::string name = "S" + std::to_string(trial);
      const std::filesystem::path packet = folder / (name + ".MSG");
      StoppableRun run(way.stop, folder.path(), {"/L:BIG.TXT", "/R:" + name});
      waitForSize(packet, size, run);
      run.stop();
      run.wait();
      waitForWriters(packet);
      const std::string bytes = folder.readFile(name + ".MSG");
      if (bytes.size() < whole.bytes().size()) ++stopped;
      whole.expectCutBack(bytes, identificationBlock(name));
      std::filesystem::remove(packet);
    }
    // The stops must have ended runs for the test to mean anything.
    EXPECT_GE(stopped, TRIALS / 2);
  }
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
