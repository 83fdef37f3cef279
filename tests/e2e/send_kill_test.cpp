// tolbrix-send killed at each step of a send: at every call that talks to the hub or changes
// the disk. The REP is never lost, a REP marked sent is never sent again, and a packet is either
// whole under its name or not there; the next send finishes the work.
#include <signal.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

#include "support/ftp_hub.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// The calls at which a send talks to the hub or changes what is on the disk.
constexpr const char* STEP_CALLS = "connect,sendto,recvfrom,pwrite64,fsync,renameat2";

const std::string REP_BYTES = "a REP, as the hub stores it";
const std::string PACKET_BYTES = "the hub's packet";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

struct Folder {
  std::vector<std::string> sent;     // the REPs marked sent, their bytes
  bool rep = false;                  // OURBBS.REP is there
  std::vector<std::string> packets;  // OURBBS.QWK and those beside it, their bytes
  bool part = false;                 // a packet coming in was left
};

Folder stateOf(const TempFolder& folder) {
  Folder state;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("OURBBS.REP.sent-")) state.sent.push_back(readWholeFile(entry.path()));
    if (name == "OURBBS.REP") state.rep = true;
    if (name.starts_with("OURBBS.QWK")) state.packets.push_back(readWholeFile(entry.path()));
    if (name == ".OURBBS.QWK.part") state.part = true;
  }
  return state;
}

std::vector<std::string> sendArguments(const TempFolder& folder, const FtpHub& hub) {
  return {TOLBRIX_SEND_PROGRAM, "--netrc", writeNetrc(folder, "node", "secret"), hub.url(),
          "OURBBS.REP"};
}

// How often a whole send makes each of the step calls.
std::map<std::string, int> stepCallsOfASend() {
  TempFolder hubRoot;
  hubRoot.writeFile("OURBBS.QWK", PACKET_BYTES);
  const FtpHub hub = FtpHub::scripted(hubRoot.path(), {});
  TempFolder folder;
  TempFolder log;
  folder.writeFile("OURBBS.REP", REP_BYTES);
  std::vector<std::string> arguments = sendArguments(folder, hub);
  arguments.erase(arguments.begin());
  const ProgramResult traced = runUnderStrace(
      folder.path(),
      {"-f", "-o", (log / "CALLS").string(), "-e", std::string("trace=") + STEP_CALLS},
      TOLBRIX_SEND_PROGRAM, arguments);
  EXPECT_EQ(traced.status, 0) << traced.console;
  std::map<std::string, int> calls;
  std::istringstream lines(log.readFile("CALLS"));
  for (std::string line; std::getline(lines, line);) {
    // The call's name is the word before the first '(', whatever "-f" puts in front of it.
    const std::size_t open = line.find('(');
    if (open == std::string::npos || line.starts_with("+++")) continue;
    std::size_t begin = open;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(line[begin - 1])) != 0 ||
                         line[begin - 1] == '_'))
      --begin;
    ++calls[line.substr(begin, open - begin)];
  }
  return calls;
}

TEST(SendKilled, AKillAtAnyStepLosesNoRepAndSendsNoMarkedRepAgain) {
  if (const std::string why = straceMissing(); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::map<std::string, int> calls = stepCallsOfASend();
  EXPECT_GE(calls.at("renameat2"), 2);
  EXPECT_GE(calls.at("sendto"), 5);
  int steps = 0;
  int kills = 0;
  for (const auto& [call, count] : calls) {
    for (int n = 1; n <= count; ++n) {
      ++steps;
      SCOPED_TRACE("killed at " + call + " " + std::to_string(n) + " of " + std::to_string(count));
      TempFolder hubRoot;
      hubRoot.writeFile("OURBBS.QWK", PACKET_BYTES);
      // The killed send's session and the next one's.
      const FtpHub hub = FtpHub::scripted(hubRoot.path(), {"--sessions", "2"});
      TempFolder folder;
      folder.writeFile("OURBBS.REP", REP_BYTES);
      std::vector<std::string> arguments = sendArguments(folder, hub);
      arguments.erase(arguments.begin());
      const ProgramResult killed =
          runUnderStrace(folder.path(),
                         {"-f", "-o", "/dev/null", "-e",
                          "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)},
                         TOLBRIX_SEND_PROGRAM, arguments);
      // The last reads from the line are as many as the hub's replies take packets, which varies
      // from run to run: a send may end before the call to kill it comes.
      ASSERT_TRUE(killed.status == 128 + SIGKILL || killed.status == 0) << killed.console;
      if (killed.status == 128 + SIGKILL) ++kills;
      const Folder afterKill = stateOf(folder);
      // The REP is there to send, or marked sent: one of the two, whole.
      EXPECT_NE(afterKill.rep, afterKill.sent.size() == 1);
      if (afterKill.rep) {
        EXPECT_EQ(folder.readFile("OURBBS.REP"), REP_BYTES);
      }
      for (const std::string& sent : afterKill.sent)
        EXPECT_EQ(sent, REP_BYTES);
      for (const std::string& packet : afterKill.packets)
        EXPECT_EQ(packet, PACKET_BYTES);
      const std::size_t storesBefore = occurrences(hub.log(), "STOR OURBBS.REP");

      const ProgramResult next = runProgramIn(TOLBRIX_SEND_PROGRAM, folder.path(), arguments);
      EXPECT_EQ(next.status, 0) << next.console;
      const Folder afterNext = stateOf(folder);
      EXPECT_FALSE(afterNext.rep);
      EXPECT_EQ(afterNext.sent, std::vector<std::string>{REP_BYTES});
      EXPECT_FALSE(afterNext.part);
      EXPECT_EQ(afterNext.packets.size(), afterKill.packets.size() + 1);
      for (const std::string& packet : afterNext.packets)
        EXPECT_EQ(packet, PACKET_BYTES);
      // A REP marked sent goes no more; one that was not goes once more.
      const std::size_t storesAfter = occurrences(hub.log(), "STOR OURBBS.REP");
      EXPECT_EQ(storesAfter - storesBefore, afterKill.rep ? 1U : 0U) << hub.log();
      EXPECT_EQ(readWholeFile(hubRoot / "OURBBS.REP"), REP_BYTES);
    }
  }
  EXPECT_GE(kills, steps - 2);
}

}  // namespace
}  // namespace tolbrix::test
