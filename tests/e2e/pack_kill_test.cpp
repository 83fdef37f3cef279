// tolbrix-pack killed or failing at each step that changes the disk: no message is lost, none
// is packed twice, and a failure leaves what was there before. The packet's id has a blank and a
// letter beyond ASCII, so that a name that the record of the REP or the next pack formed
// otherwise would show as a message packed twice or one lost.
#include <signal.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "packet/layout.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// The system calls behind rename(2) and unlink(2) where the programs run: newer architectures
// such as arm64 have only the forms with a folder.
#if defined(SYS_rename)
const std::string RENAME = "rename";
#else
const std::string RENAME = "renameat";
#endif
#if defined(SYS_unlink)
const std::string UNLINK = "unlink";
#else
const std::string UNLINK = "unlinkat";
#endif

// The calls between which a pack changes what is on the disk.
const std::string STEP_CALLS = RENAME + ",renameat2,fsync," + UNLINK + ",pwrite64";

const std::string LEDGER = "." + OUR_BAD.id + ".ledger";

ProgramResult runPack(const TempFolder& folder) {
  return runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {OUR_BAD.messageFile});
}

ProgramResult packUnderStrace(const TempFolder& folder, const std::vector<std::string>& options) {
  return runUnderStrace(folder.path(), options, TOLBRIX_PACK_PROGRAM, {OUR_BAD.messageFile});
}

// Appends a message with the subject to the packet, from a list file of its own; with /Q a
// subject longer than the header holds is carried whole in a QWKE line.
void post(const TempFolder& folder, const std::string& subject, bool qwke = false) {
  const std::string list = "L" + std::to_string(std::hash<std::string>{}(subject)) + ".TXT";
  folder.writeFile(list, "Text of " + subject + "\r\n");
  std::vector<std::string> arguments = {"/R:" + OUR_BAD.id, "/L:" + list, "/S:" + subject, "/C:3"};
  if (qwke) arguments.emplace_back("/Q");
  ASSERT_EQ(runTolbrix(folder.path(), arguments).status, 0);
  std::filesystem::remove(folder / list);
}

const std::string LONG_SUBJECT = "Nightly report of the disks of the board";

std::string repMember(const TempFolder& folder) {
  return zipfileMember(folder / OUR_BAD.rep, OUR_BAD.member);
}

// A state that a pack starts from, and the member that the REP holds once it is packed.
struct Scenario {
  const char* name;
  std::string (*setUp)(const TempFolder& folder);
  bool headers = false;  // the REP holds HEADERS.DAT once it is packed
};

const Scenario SCENARIOS[] = {
    {"a new packet",
     [](const TempFolder& folder) {
       post(folder, "FIRST");
       post(folder, "SECOND");
       return folder.readFile(OUR_BAD.messageFile);
     }},
    {"a REP to extend",
     [](const TempFolder& folder) {
       post(folder, "FIRST");
       EXPECT_EQ(runPack(folder).status, 0);
       post(folder, "SECOND");
       return repMember(folder) + folder.readFile(OUR_BAD.messageFile).substr(BLOCK_SIZE);
     }},
    {"a staging file left behind",
     [](const TempFolder& folder) {
       post(folder, "FIRST");
       EXPECT_EQ(runPack(folder).status, 0);
       post(folder, "SECOND");
       const std::string second = folder.readFile(OUR_BAD.messageFile);
       std::filesystem::rename(folder / OUR_BAD.messageFile,
                               folder / ("." + OUR_BAD.messageFile + ".staged-0000000000000001"));
       post(folder, "THIRD");
       return repMember(folder) + second.substr(BLOCK_SIZE) +
              folder.readFile(OUR_BAD.messageFile).substr(BLOCK_SIZE);
     }},
    {"a REP with long subjects to extend",
     [](const TempFolder& folder) {
       post(folder, LONG_SUBJECT, true);
       EXPECT_EQ(runPack(folder).status, 0);
       post(folder, "SECOND");
       post(folder, LONG_SUBJECT + " again", true);
       return repMember(folder) + folder.readFile(OUR_BAD.messageFile).substr(BLOCK_SIZE);
     },
     true},
};

// How often a pack from the scenario makes each of the step calls.
std::map<std::string, int> stepCallsOf(const Scenario& scenario) {
  TempFolder folder;
  TempFolder log;
  scenario.setUp(folder);
  const ProgramResult traced =
      packUnderStrace(folder, {"-o", (log / "CALLS").string(), "-e", "trace=" + STEP_CALLS});
  EXPECT_EQ(traced.status, 0) << traced.console;
  std::map<std::string, int> calls;
  std::istringstream lines(log.readFile("CALLS"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t call = line.find('(');
    if (call != std::string::npos && !line.starts_with("+++")) ++calls[line.substr(0, call)];
  }
  return calls;
}

void expectPackedOnce(const TempFolder& folder, const std::string& member, bool headers) {
  EXPECT_EQ(repMember(folder), member);
  // Every message has its section, at its offset in the member, once.
  std::vector<std::string> names;
  for (const ReadMember& read : readWithZipfile(folder / OUR_BAD.rep).members)
    names.push_back(read.name);
  if (headers) {
    EXPECT_EQ(names, (std::vector<std::string>{OUR_BAD.member, "HEADERS.DAT"}));
    EXPECT_EQ(zipfileMember(folder / OUR_BAD.rep, "HEADERS.DAT"), headersSectionsOf(member));
  } else {
    EXPECT_EQ(names, std::vector<std::string>{OUR_BAD.member});
  }
  std::vector<std::string> entries;
  for (const auto& [name, state] : folderState(folder.path()))
    entries.push_back(name);
  EXPECT_EQ(entries, (std::vector<std::string>{LEDGER, OUR_BAD.rep}));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The ledger that the packs left is whole, the old one or the new one, and knows every message
// of the member: posted again, each is a duplicate of a message packed before.
void expectLedgerOf(const TempFolder& folder, const std::string& member,
                    const ProgramResult& lastPack) {
  EXPECT_EQ(occurrences(lastPack.console, "sets it aside"), 0U) << lastPack.console;
  const std::vector<WrittenMessage> messages = messagesOf(member);
  for (const WrittenMessage& message : messages) {
    // A long subject's QWKE line is part of the text: it is posted again as it was.
    const std::string& first = message.lines.front();
    if (first.starts_with("Subject: ")) {
      post(folder, first.substr(9), true);
      continue;
    }
    std::string subject(fieldOf(message.header, header::SUBJECT));
    post(folder, subject.substr(0, subject.find_last_not_of(' ') + 1));
  }
  const ProgramResult again = runPack(folder);
  EXPECT_EQ(again.status, 0) << again.console;
  EXPECT_EQ(occurrences(again.console, "a duplicate of a message packed on "), messages.size())
      << again.console;
}

TEST(PackKilled, AKillAtAnyRenameSyncRemovalOrWriteLosesNothingAndPacksNothingTwice) {
  if (const std::string why = straceMissing(); !why.empty()) GTEST_SKIP() << why;
  for (const Scenario& scenario : SCENARIOS) {
    SCOPED_TRACE(scenario.name);
    const std::map<std::string, int> calls = stepCallsOf(scenario);
    EXPECT_GE(calls.at("fsync"), 4);
    // The pack renames its files into place and removes what it staged: a trace that names
    // calls this machine lacks would see none of them, and kill at none.
    EXPECT_TRUE(calls.contains(RENAME) || calls.contains("renameat2"));
    EXPECT_TRUE(calls.contains(UNLINK));
    for (const auto& [call, count] : calls) {
      for (int n = 1; n <= count; ++n) {
        // The archive's writes all leave a part of it behind; the first and the last will do.
        if (call == "pwrite64" && n != 1 && n != count) continue;
        SCOPED_TRACE("killed at " + call + " " + std::to_string(n) + " of " +
                     std::to_string(count));
        TempFolder folder;
        const std::string member = scenario.setUp(folder);
        const ProgramResult killed = packUnderStrace(
            folder, {"-o", "/dev/null", "-e",
                     "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.console;
        // A reader of the REP finds a whole archive, the old one or the new one.
        if (folder.exists(OUR_BAD.rep)) {
          EXPECT_EQ(readWithZipfile(folder / OUR_BAD.rep).error, "");
        }
        const ProgramResult next = runPack(folder);
        EXPECT_EQ(next.status, 0) << next.console;
        expectPackedOnce(folder, member, scenario.headers);
        expectLedgerOf(folder, member, next);
      }
    }
  }
}

TEST(PackFailing, AStepThatFailsLeavesWhatWasThereOrWhatTheNextPackFinishes) {
  if (const std::string why = straceMissing(); !why.empty()) GTEST_SKIP() << why;
  enum class After { AS_BEFORE, NEXT_PACK_FINISHES };
  struct Row {
    std::string injected;
    std::string complaint;
    After after;
  };
  const std::string& file = OUR_BAD.messageFile;
  const std::string newRep = "." + OUR_BAD.id + ".REP.new";
  const Row rows[] = {
      {RENAME + ":error=EXDEV:when=1", "cannot rename " + file + " to ." + file + ".staged-",
       After::AS_BEFORE},
      {"fsync:error=EIO:when=1", "cannot sync the folder .: Input/output error", After::AS_BEFORE},
      {"pwrite64:error=ENOSPC:when=3", "cannot write " + newRep + ": No space left on device",
       After::AS_BEFORE},
      {"fsync:error=EIO:when=2", "cannot write " + newRep + ": Input/output error",
       After::AS_BEFORE},
      {RENAME + ":error=EXDEV:when=2",
       "cannot rename " + newRep + " to " + OUR_BAD.rep + ": Invalid cross-device link",
       After::AS_BEFORE},
      {"fsync:error=EIO:when=3", "cannot sync the folder .: Input/output error",
       After::NEXT_PACK_FINISHES},
      {UNLINK + ":error=EACCES:when=1", "cannot remove ." + file + ".staged-",
       After::NEXT_PACK_FINISHES},
  };
  const Scenario& extending = SCENARIOS[1];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.injected);
    TempFolder folder;
    const std::string member = extending.setUp(folder);
    const std::map<std::string, std::string> before = folderState(folder.path());
    const ProgramResult failed =
        packUnderStrace(folder, {"-o", "/dev/null", "-e", "inject=" + row.injected});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.output, "");
    EXPECT_TRUE(failed.console.starts_with("tolbrix-pack: " + row.complaint)) << failed.console;
    if (row.after == After::AS_BEFORE) {
      EXPECT_EQ(folderState(folder.path()), before);
    } else {
      EXPECT_EQ(runPack(folder).status, 0);
      expectPackedOnce(folder, member, extending.headers);
    }
  }
}

TEST(PackFailing, ALedgerThatCannotBeWrittenFailsNoPack) {
  if (const std::string why = straceMissing(); !why.empty()) GTEST_SKIP() << why;
  struct Row {
    std::string injected;  // at the ledger's step: the REP is in place
    std::string complaint;
  };
  const Row rows[] = {
      {"fsync:error=EIO:when=4", "cannot write " + LEDGER + ".new: Input/output error"},
      {RENAME + ":error=EXDEV:when=3",
       "cannot rename " + LEDGER + ".new to " + LEDGER + ": Invalid cross-device link"},
      {"fsync:error=EIO:when=5", "cannot sync the folder .: Input/output error"},
  };
  const Scenario& extending = SCENARIOS[1];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.injected);
    TempFolder folder;
    const std::string member = extending.setUp(folder);
    const ProgramResult packed =
        packUnderStrace(folder, {"-o", "/dev/null", "-e", "inject=" + row.injected});
    EXPECT_EQ(packed.status, 0);
    EXPECT_TRUE(packed.output.starts_with(OUR_BAD.rep + ": 2 messages (1 new)")) << packed.output;
    EXPECT_EQ(packed.console, "tolbrix-pack: " + row.complaint + "; " + LEDGER +
                                  " stays as it was, without the keys of this pack\n");
    expectPackedOnce(folder, member, extending.headers);
  }
}

}  // namespace
}  // namespace tolbrix::test
