// A run that waits before it writes: for a FIFO's writer, for a pipe or a terminal, or for
// another run's lock; what it shows meanwhile, and what Ctrl-C does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/held_lock.h"
#include "support/packet_bytes.h"
#include "support/screens.h"
#include "support/temp_folder.h"
#include "support/terminal_run.h"

namespace tolbrix::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view WAITING_LINE = "Waiting for OURBBS.MSG: another run is writing it\n";
constexpr int ENDED_BY_CTRL_C = 128 + SIGINT;

// The screen up to the end of the banner.
std::string bannerOnTerminal() {
  return onTerminal("\x1b[H\x1b[2J" + bannerScreenUtf8());
}

// Presses Ctrl-C every 20 ms until the run has ended, and gives its status. A press that comes
// just after the banner, before the conversion, only raises the flag that the screens look at;
// the next one ends the run.
int pressCtrlCUntilEnded(TerminalRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!run.ended()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "Ctrl-C did not end the run in 60 s";
      kill(run.pid(), SIGKILL);
      break;
    }
    run.type("\x03");
    std::this_thread::sleep_for(20ms);
  }
  return run.wait();
}

// Opens the writing end of a FIFO once the run has opened its reading end.
int openFifoForWriting(const std::filesystem::path& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    // Without a reader a writer that does not wait is refused (ENXIO).
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || std::chrono::steady_clock::now() > deadline) return fd;
    std::this_thread::sleep_for(5ms);
  }
}

// A write to a FIFO whose reader has gone fails, instead of ending the test with SIGPIPE.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() : before_(signal(SIGPIPE, SIG_IGN)) {}
  ~PipeSignalIgnored() { signal(SIGPIPE, before_); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  sighandler_t before_;
};

void writeAll(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::uintmax_t sizeOf(const std::filesystem::path& file) {
  std::error_code missing;
  const std::uintmax_t size = std::filesystem::file_size(file, missing);
  return missing ? 0 : size;
}

TEST(LockWait, IsShownOnceAfterASecondAndALaterFailureOnALineOfItsOwn) {
  struct Row {
    const char* name;
    bool spoilWhileWaiting;  // the holder leaves the packet with five stray bytes at its end
    int status;
    std::string after;  // the screen behind the waiting line
  };
  const Row rows[] = {
      {"the run goes on", false, 0, ""},
      {"the run fails", true, 75,
       "\nError 75  at pgm-ctr: 16 \ntolbrix: the packet file holds more than whole messages: "
       "OURBBS.MSG (see what tolbrix-check says of it)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("NOTES.TXT", "text\r\n");
    folder.writeFile("OURBBS.MSG", identificationBlock("OURBBS"));
    HeldLock lock(folder / "OURBBS.MSG");
    TerminalRun run(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"});
    ASSERT_TRUE(run.waitForScreen(onTerminal(WAITING_LINE))) << run.screen();
    if (row.spoilWhileWaiting) folder.writeFile("OURBBS.MSG", identificationBlock("") + "12345");
    lock.release();
    EXPECT_EQ(run.wait(), row.status);
    EXPECT_EQ(run.screen(), bannerOnTerminal() + onTerminal(std::string(WAITING_LINE) + row.after));
    if (row.status == 0) {
      EXPECT_EQ(sizeOf(folder / "OURBBS.MSG"), 3 * BLOCK_SIZE);
    }
  }
}

TEST(LockWait, TheRunWritesIntoThePacketThatTheNameLeadsToOnceItHasTheLock) {
  enum class Change { MOVED_AWAY, REPLACED };
  struct Row {
    const char* name;
    Change change;
  };
  const Row rows[] = {
      {"moved into a reply packet and removed", Change::MOVED_AWAY},
      {"replaced by another packet", Change::REPLACED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("NOTES.TXT", "text\r\n");
    const std::string old = identificationBlock("OURBBS");
    folder.writeFile("OURBBS.MSG", old);
    const std::string other = identificationBlock("OTHER");
    folder.writeFile("OTHER.MSG", other);
    HeldLock lock(folder / "OURBBS.MSG");
    TerminalRun run(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"});
    ASSERT_TRUE(run.waitForScreen(onTerminal(WAITING_LINE))) << run.screen();
    // What a run that packs the packet does under the lock.
    if (row.change == Change::MOVED_AWAY) {
      std::filesystem::copy_file(folder / "OURBBS.MSG", folder / "OURBBS.REP");
      std::filesystem::remove(folder / "OURBBS.MSG");
    } else {
      std::filesystem::rename(folder / "OTHER.MSG", folder / "OURBBS.MSG");
    }
    lock.release();
    EXPECT_EQ(run.wait(), 0);
    ASSERT_TRUE(folder.exists("OURBBS.MSG"));
    const std::string packet = folder.readFile("OURBBS.MSG");
    const std::string front = row.change == Change::MOVED_AWAY ? old : other;
    EXPECT_EQ(packet.substr(0, BLOCK_SIZE), front);
    EXPECT_EQ(messagesOf(packet).size(), 1U);
    EXPECT_EQ(packet.size(), 3 * BLOCK_SIZE);
    if (row.change == Change::MOVED_AWAY) {
      EXPECT_EQ(folder.readFile("OURBBS.REP"), old);
    }
  }
}

TEST(BreakKey, EndsARunThatWaitsBeforeItHasWrittenAnything) {
  enum class Wait { LOCK, FIFO_OPEN, FIFO_READ, FIFO_AFTER_LINES, TERMINAL };
  struct Row {
    const char* name;
    Wait wait;
  };
  const Row rows[] = {
      {"for the lock", Wait::LOCK},
      {"for a FIFO's writer", Wait::FIFO_OPEN},
      {"for a FIFO's first bytes", Wait::FIFO_READ},
      {"for more of a FIFO, with an old packet", Wait::FIFO_AFTER_LINES},
      {"for a terminal", Wait::TERMINAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("NOTES.TXT", "text\r\n");
    ASSERT_EQ(mkfifo((folder / "LIST.FIFO").c_str(), 0600), 0);
    const bool oldPacket = row.wait == Wait::LOCK || row.wait == Wait::FIFO_AFTER_LINES;
    if (oldPacket) folder.writeFile("OURBBS.MSG", identificationBlock("OURBBS"));
    const char* list = row.wait == Wait::LOCK       ? "/L:NOTES.TXT"
                       : row.wait == Wait::TERMINAL ? "/L:\\DEV\\TTY"
                                                    : "/L:LIST.FIFO";
    HeldLock lock(folder / (row.wait == Wait::LOCK ? "OURBBS.MSG" : "NOTES.TXT"));
    TerminalRun run(folder.path(), {list, "/R:OURBBS"});
    ASSERT_TRUE(run.waitForScreen(bannerOnTerminal())) << run.screen();
    int writer = -1;
    if (row.wait == Wait::LOCK) {
      ASSERT_TRUE(run.waitForScreen(onTerminal(WAITING_LINE))) << run.screen();
    } else if (row.wait == Wait::FIFO_READ || row.wait == Wait::FIFO_AFTER_LINES) {
      writer = openFifoForWriting(folder / "LIST.FIFO");
      ASSERT_GE(writer, 0);
      if (row.wait == Wait::FIFO_AFTER_LINES) writeAll(writer, "first line\r\n");
    }
    EXPECT_EQ(pressCtrlCUntilEnded(run), ENDED_BY_CTRL_C);
    if (writer >= 0) ::close(writer);
    if (oldPacket) {
      EXPECT_EQ(folder.readFile("OURBBS.MSG"), identificationBlock("OURBBS"));
    } else {
      EXPECT_FALSE(folder.exists("OURBBS.MSG"));
    }
  }
}

TEST(BreakKey, HasNoEffectOnceTheRunHasWritten) {
  const PipeSignalIgnored pipeSignalIgnored;
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder / "LIST.FIFO").c_str(), 0600), 0);
  // The encoding named, so that the run goes on after the first line instead of reading ahead to
  // decide it.
  TerminalRun run(folder.path(), {"/L:LIST.FIFO", "/R:OURBBS", "/E:437"});
  const int writer = openFifoForWriting(folder / "LIST.FIFO");
  ASSERT_GE(writer, 0);
  writeAll(writer, "first line\r\n");
  // The identification block of the new packet is the run's first write.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (sizeOf(folder / "OURBBS.MSG") < BLOCK_SIZE && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  for (int press = 0; press < 5; ++press) {
    run.type("\x03");
    std::this_thread::sleep_for(20ms);
  }
  writeAll(writer, "second line\r\n");
  ::close(writer);
  EXPECT_EQ(run.wait(), 0);
  const std::vector<WrittenMessage> messages = messagesOf(folder.readFile("OURBBS.MSG"));
  ASSERT_EQ(messages.size(), 1U);
  ASSERT_GE(messages[0].lines.size(), 2U);
  EXPECT_EQ(messages[0].lines[0], "first line");
  EXPECT_EQ(messages[0].lines[1], "second line");
}

TEST(BreakKey, NeverEndsARunStartedWithItIgnored) {
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  folder.writeFile("OURBBS.MSG", identificationBlock("OURBBS"));
  HeldLock lock(folder / "OURBBS.MSG");
  TerminalRun run(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"}, BreakKeyAtStart::IGNORED);
  ASSERT_TRUE(run.waitForScreen(onTerminal(WAITING_LINE))) << run.screen();
  for (int press = 0; press < 5; ++press) {
    run.type("\x03");
    std::this_thread::sleep_for(20ms);
  }
  lock.release();
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(sizeOf(folder / "OURBBS.MSG"), 3 * BLOCK_SIZE);
}

}  // namespace
}  // namespace tolbrix::test
