// tolbrix-send against real FTP servers on 127.0.0.1: the scripted hub answering as the hubs do,
// and vsftpd with explicit TLS. Each case starts its server on a free port; the server ends by
// itself once the case's sessions are over.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "support/ftp_hub.h"
#include "support/held_lock.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"
#include "support/terminal_run.h"

namespace tolbrix::test {
namespace {

// Neither text is a real archive, and the sends below succeed with them all the same. Their
// lengths, 27 and 16 bytes, are written out in the screen texts that SendAtATerminal expects, so a
// change of either text needs a change there; the expected hub logs take the REP's length from
// size() instead.
const std::string REP_BYTES = "a REP, as the hub stores it";
const std::string PACKET_BYTES = "the hub's packet";

// The REP's folder is the program's working folder, which is why the cases can give plain names
// such as OURBBS.REP and open-netrc.
ProgramResult runSend(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runProgramIn(TOLBRIX_SEND_PROGRAM, folder.path(), arguments);
}

// The names in the folder that a send may leave or make, sorted; the netrc left out.
std::vector<std::string> entriesOf(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    if (name == "netrc") continue;
    // The stamp of a sent REP changes from run to run.
    if (const std::size_t mark = name.find(".sent-"); mark != std::string::npos) {
      // OURBBS.REP.sent-20270101-000000 becomes OURBBS.REP.sent-*, so that an expected list can
      // name it. Two sent REPs would stay two equal entries, so a REP marked twice by mistake
      // still shows.
      name = name.substr(0, mark) + ".sent-*";
    }
    names.push_back(name);
  }
  // A directory iterator promises no order. The expected lists are compared element by element, so
  // they have to be written in this byte order too: OURBBS.QWK before OURBBS.QWK.1, and both
  // before OURBBS.REP.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives the bytes of the first sent REP it meets, so it suits folders that hold one at most.
// Without any it gives "", which differs from REP_BYTES and so fails the comparison of a caller
// that expected a sent REP.
std::string sentRepOf(const TempFolder& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().filename().string().starts_with("OURBBS.REP.sent-"))
      return readWholeFile(entry.path());
  }
  return "";
}

// One send to a hub of its own, and the traces it must leave in three places: the REP's folder,
// the hub's log and the console. Rows fill the fields by position, so a new field in the middle
// shifts the values of the rows below.
struct Case {
  const char* name;
  // Options that replace one of the scripted hub's replies or make it drop the connection; empty
  // for a hub that takes the REP and gives its packet.
  std::vector<std::string> hubOptions;
  std::vector<std::string> sendOptions;  // before the URL
  std::string folder;                    // the URL's folder
  int status;
  // The whole list in the form that entriesOf gives, sorted and with the stamp as *, so a stray
  // temporary file fails the row as well.
  std::vector<std::string> entries;  // of the REP's folder afterwards
  std::string log;                   // of the hub
  std::string consolePart;           // "" for a quiet run
};

// The rows hold the rule for when a REP counts as sent. Once the hub has accepted the upload the
// REP is renamed, and a fetch that fails afterwards (6 and 9) does not undo that. Where the
// session, the upload or its final reply fails (4, 5 and 7), the REP keeps its name and can go
// again.
TEST(SendToScriptedHub, EachReplyOfTheHubEndsTheSendAsItSays) {
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  // The hub logs STOR when the command comes and STORED with the byte count once the data is in,
  // here "STORED OURBBS.REP 27". That tells a refusal before the data (the 553 row, STOR alone)
  // from one after it (the 550 row, both lines).
  const std::string stored =
      "STOR OURBBS.REP\nSTORED OURBBS.REP " + std::to_string(REP_BYTES.size()) + "\n";
  // A 550 to the fetch that says no packet was created is a normal night with status 0 and no
  // output, while the 451 gives 6 and a path that the hub does not have gives 9. In that last case
  // the hub logs no RETR.
  const Case cases[] = {
      {"sent and fetched",
       {},
       {},
       "/",
       0,
       {"OURBBS.QWK", "OURBBS.REP.sent-*"},
       stored + "RETR OURBBS.QWK\n",
       ""},
      {"nothing new on the hub",
       {"--retr", "550 No QWK packet created"},
       {},
       "/",
       0,
       {"OURBBS.REP.sent-*"},
       stored + "RETR OURBBS.QWK\n",
       ""},
      {"the hub gave up building the packet",
       {"--retr", "451 Timeout building packet"},
       {},
       "/",
       6,
       {"OURBBS.REP.sent-*"},
       stored + "RETR OURBBS.QWK\n",
       "gave up building the packet"},
      {"upload path refused",
       {"--stor", "553 Invalid path"},
       {},
       "/",
       5,
       {"OURBBS.REP"},
       "STOR OURBBS.REP\n",
       "\"553 Invalid path\""},
      {"import refused after the data",
       {"--stor", "550 No messages in REP"},
       {},
       "/",
       5,
       {"OURBBS.REP"},
       stored,
       "\"550 No messages in REP\""},
      {"the import's counts with a skipped message",
       {"--stor", "226 REP processed: imported 3, skipped 1"},
       {"--fetch-path", "/qwk/download/OURBBS.QWK"},
       "/qwk/upload/",
       0,
       {"OURBBS.QWK", "OURBBS.REP.sent-*"},
       "STOR qwk/upload/OURBBS.REP\nSTORED qwk/upload/OURBBS.REP " +
           std::to_string(REP_BYTES.size()) + "\nRETR qwk/download/OURBBS.QWK\n",
       "warning: the hub imported 3 messages and skipped 1"},
      {"a second session",
       {"--greet", "421 Only one session per node"},
       {},
       "/",
       4,
       {"OURBBS.REP"},
       "",
       "another session"},
      // The hub may hold the REP, but without its word the REP is sent again.
      {"connection lost before the 226",
       {"--drop-after-stor"},
       {},
       "/",
       7,
       {"OURBBS.REP"},
       stored,
       "connection failed during the upload"},
      {"send only", {}, {"--no-fetch"}, "/", 0, {"OURBBS.REP.sent-*"}, stored, ""},
      {"fetch only",
       {},
       {"--fetch-only"},
       "/",
       0,
       {"OURBBS.QWK", "OURBBS.REP"},
       "RETR OURBBS.QWK\n",
       ""},
      {"no packet where it is asked for",
       {},
       {"--fetch-path", "/elsewhere/OURBBS.QWK"},
       "/",
       9,
       {"OURBBS.REP.sent-*"},
       stored,
       "refused the fetch"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TempFolder hubRoot;
    std::filesystem::create_directories(hubRoot / "qwk/upload");
    std::filesystem::create_directories(hubRoot / "qwk/download");
    // The packet lies in both places that the rows fetch from: the root, and the download folder
    // named by --fetch-path. No /elsewhere is made, which is what the last row relies on.
    hubRoot.writeFile("OURBBS.QWK", PACKET_BYTES);
    hubRoot.writeFile("qwk/download/OURBBS.QWK", PACKET_BYTES);
    const FtpHub hub = FtpHub::scripted(hubRoot.path(), row.hubOptions);
    TempFolder folder;
    folder.writeFile("OURBBS.REP", REP_BYTES);
    std::vector<std::string> arguments{"--netrc", writeNetrc(folder, "node", "secret")};
    arguments.insert(arguments.end(), row.sendOptions.begin(), row.sendOptions.end());
    arguments.push_back(hub.url("ftp", row.folder));
    arguments.emplace_back("OURBBS.REP");
    const ProgramResult sent = runSend(folder, arguments);
    EXPECT_EQ(sent.status, row.status) << sent.console;
    EXPECT_EQ(entriesOf(folder), row.entries);
    EXPECT_EQ(hub.log(), row.log);
    if (row.consolePart.empty()) {
      EXPECT_EQ(sent.console, "");
    } else {
      EXPECT_NE(sent.console.find(row.consolePart), std::string::npos) << sent.console;
      // One line says it.
      EXPECT_EQ(std::count(sent.console.begin(), sent.console.end(), '\n'), 1) << sent.console;
    }
    // The list of entries proves names only. Whichever name the REP ended under, its bytes must be
    // the ones written above, so a failed send may not have cut or changed it.
    if (folder.exists("OURBBS.REP")) {
      EXPECT_EQ(folder.readFile("OURBBS.REP"), REP_BYTES);
    } else {
      EXPECT_EQ(sentRepOf(folder), REP_BYTES);
    }
    if (folder.exists("OURBBS.QWK")) {
      EXPECT_EQ(folder.readFile("OURBBS.QWK"), PACKET_BYTES);
    }
  }
}

// The scripted hub takes node with the password secret, as the other cases give it; the wrong
// password alone makes this status 3. No OURBBS.QWK in the entries shows that the fetch was not
// made either.
TEST(SendToScriptedHub, RefusedLoginLeavesTheRep) {
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  TempFolder hubRoot;
  const FtpHub hub = FtpHub::scripted(hubRoot.path(), {});
  TempFolder folder;
  folder.writeFile("OURBBS.REP", REP_BYTES);
  const ProgramResult sent =
      runSend(folder, {"--netrc", writeNetrc(folder, "node", "wrong"), hub.url(), "OURBBS.REP"});
  EXPECT_EQ(sent.status, 3) << sent.console;
  EXPECT_NE(sent.console.find("refused the login"), std::string::npos) << sent.console;
  EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"OURBBS.REP"});
}

// The first run finds OURBBS.QWK taken and writes OURBBS.QWK.1, the second finds both taken and
// writes OURBBS.QWK.2. No REP is ever put in the folder: with --fetch-only the REP's name serves
// without the file.
TEST(SendToScriptedHub, PacketThatTheBoardHasNotReadStaysAndTheNewOneWaitsBeside) {
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  TempFolder hubRoot;
  hubRoot.writeFile("OURBBS.QWK", PACKET_BYTES);
  // The hub serves a set number of sessions and then ends, so the two runs of the loop have to be
  // announced here.
  const FtpHub hub = FtpHub::scripted(hubRoot.path(), {"--sessions", "2"});
  TempFolder folder;
  folder.writeFile("OURBBS.QWK", "yesterday's packet");
  const std::string netrc = writeNetrc(folder, "node", "secret");
  for (int run = 0; run < 2; ++run) {
    const ProgramResult fetched =
        runSend(folder, {"--netrc", netrc, "--fetch-only", hub.url(), "OURBBS.REP"});
    EXPECT_EQ(fetched.status, 0) << fetched.console;
  }
  EXPECT_EQ(entriesOf(folder),
            (std::vector<std::string>{"OURBBS.QWK", "OURBBS.QWK.1", "OURBBS.QWK.2"}));
  EXPECT_EQ(folder.readFile("OURBBS.QWK"), "yesterday's packet");
  EXPECT_EQ(folder.readFile("OURBBS.QWK.2"), PACKET_BYTES);
}

TEST(SendToScriptedHub, RepMarkedSentGoesAgainOnlyWhenAsked) {
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  TempFolder hubRoot;
  const FtpHub hub = FtpHub::scripted(hubRoot.path(), {"--sessions", "2"});
  TempFolder folder;
  const std::string netrc = writeNetrc(folder, "node", "secret");
  // A fixed stamp in the form that a send gives, so that the case needs no earlier send to make
  // one.
  const std::string marked = "OURBBS.REP.sent-20270101-000000";
  folder.writeFile(marked, REP_BYTES);
  const ProgramResult refused =
      runSend(folder, {"--netrc", netrc, "--no-fetch", hub.url(), marked});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.console.find("give --resend"), std::string::npos) << refused.console;
  const ProgramResult resent =
      runSend(folder, {"--netrc", netrc, "--no-fetch", "--resend", hub.url(), marked});
  EXPECT_EQ(resent.status, 0) << resent.console;
  // One upload in the log for two calls: the refused one stored nothing. The hub gets the plain
  // name OURBBS.REP, without the stamp.
  EXPECT_EQ(hub.log(),
            "STOR OURBBS.REP\nSTORED OURBBS.REP " + std::to_string(REP_BYTES.size()) + "\n");
  // The resent file keeps its old mark and gets no second one.
  EXPECT_TRUE(folder.exists(marked));
  EXPECT_EQ(readWholeFile(hubRoot / "OURBBS.REP"), REP_BYTES);
}

TEST(SendCommandLine, WrongCallIsRefusedBeforeAnyConnection) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* consolePart;
  };
  // Port 1 on 127.0.0.1 has no server: a send that connected would fail otherwise.
  const Row rows[] = {
      {"no REP", {"ftp://127.0.0.1:1/"}, "give the hub's URL and the REP"},
      {"a login in the URL", {"ftp://a:b@127.0.0.1:1/", "OURBBS.REP"}, "holds a login"},
      {"no REP name", {"ftp://127.0.0.1:1/", "OURBBS.ZIP"}, "not named <ID>.REP"},
      {"both halves left out",
       {"--no-fetch", "--fetch-only", "ftp://127.0.0.1:1/", "OURBBS.REP"},
       "leave nothing to do"},
      {"a timeout that is no number",
       {"--timeout", "10m", "ftp://127.0.0.1:1/", "OURBBS.REP"},
       "--timeout needs"},
      {"credentials open to others",
       {"--netrc", "open-netrc", "ftp://127.0.0.1:1/", "OURBBS.REP"},
       "chmod 600"},
      {"credentials missing",
       {"--netrc", "missing", "ftp://127.0.0.1:1/", "OURBBS.REP"},
       "missing is not there: put the line 'machine 127.0.0.1 login NAME"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("OURBBS.REP", REP_BYTES);
    folder.writeFile("open-netrc", "machine 127.0.0.1 login a password b\n");
    // Set outright, because the mode of a newly written file depends on the tester's umask: under
    // 077 it would be 0600, and the row that expects the complaint would fail.
    chmod((folder / "open-netrc").c_str(), 0644);
    const ProgramResult sent = runSend(folder, row.arguments);
    EXPECT_EQ(sent.status, 2) << sent.console;
    // Status 2 is common to all the rows, so the text is what shows that the call was refused for
    // the reason the row is about.
    EXPECT_NE(sent.console.find(row.consolePart), std::string::npos) << sent.console;
    EXPECT_EQ(folder.readFile("OURBBS.REP"), REP_BYTES);
  }
}

TEST(SendWithTls, UploadAndFetchGoOverVerifiedTls) {
  if (const std::string why = vsftpdMissing(); !why.empty()) GTEST_SKIP() << why;
  TempFolder hubRoot;
  const FtpHub hub = FtpHub::vsftpd(hubRoot.path());
  hubRoot.writeFile("in/OURBBS.QWK", PACKET_BYTES);
  // By default vsftpd gives an anonymous user only files that everyone may read, and a strict
  // umask would leave the packet without that right.
  chmod((hubRoot / "in/OURBBS.QWK").c_str(), 0644);
  TempFolder folder;
  folder.writeFile("OURBBS.REP", REP_BYTES);
  const std::string netrc = writeNetrc(folder, "anonymous", "guest");
  // Verified against the hub's certificate, and refused without it: the system's authorities
  // know nothing of the test's.
  const ProgramResult unverified =
      runSend(folder, {"--netrc", netrc, hub.url("ftpes", "/in/"), "OURBBS.REP"});
  // This send must come before the one that succeeds: its failure leaves OURBBS.REP in place, and
  // the next send uploads that same file.
  EXPECT_EQ(unverified.status, 8) << unverified.console;
  EXPECT_NE(unverified.console.find("--ca-file"), std::string::npos) << unverified.console;
  EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"OURBBS.REP"});
  // --tls asks for TLS on an ftp:// URL as ftpes:// does.
  const ProgramResult sent =
      runSend(folder, {"--netrc", netrc, "--tls", "--ca-file", hub.certificate().string(),
                       hub.url("ftp", "/in/"), "OURBBS.REP"});
  EXPECT_EQ(sent.status, 0) << sent.console;
  EXPECT_EQ(sent.console, "");
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"OURBBS.QWK", "OURBBS.REP.sent-*"}));
  EXPECT_EQ(readWholeFile(hubRoot / "in/OURBBS.REP"), REP_BYTES);
  EXPECT_EQ(folder.readFile("OURBBS.QWK"), PACKET_BYTES);
  // A server that requires TLS refuses the login in the clear: the password never goes so.
  folder.writeFile("OURBBS.REP", REP_BYTES);
  const ProgramResult plain =
      runSend(folder, {"--netrc", netrc, "--no-fetch", hub.url("ftp", "/in/"), "OURBBS.REP"});
  // The status is the one for a refused login, as with a wrong password. The REP was written anew
  // for this send, since the one before had renamed it.
  EXPECT_EQ(plain.status, 3) << plain.console;
  EXPECT_TRUE(folder.exists("OURBBS.REP"));
}

}  // namespace
}  // namespace tolbrix::test

namespace tolbrix::test {
namespace {

// True once `process` waits for a lock in /proc/locks: "1: -> FLOCK ADVISORY WRITE <pid> ...".
bool waitsForLock(pid_t process) {
  std::istringstream locks(readWholeFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, access, pid;
    words >> number >> arrow >> kind >> advisory >> access >> pid;
    // A lock that is held has no arrow, and its words stand one place earlier: in "1: FLOCK
    // ADVISORY WRITE 1234" the second word is FLOCK. Testing the arrow therefore also makes sure
    // that the sixth word is the process.
    if (arrow == "->" && pid == std::to_string(process)) return true;
  }
  return false;
}

// The send is stopped at the lock, the REP is replaced meanwhile, and the lock is let go. The hub
// must then get the new REP of 36 bytes; a send that had read the file before it had the lock
// would upload the old 27.
TEST(SendToScriptedHub, RepGoesUpOnlyUnderTheLockThatAPackTakes) {
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  TempFolder hubRoot;
  const FtpHub hub = FtpHub::scripted(hubRoot.path(), {});
  TempFolder folder;
  folder.writeFile("OURBBS.REP", REP_BYTES);
  // The lock is on the folder, not on the REP. The rename below puts another file under the REP's
  // name, and a lock on the old file would not cover the new one.
  HeldLock pack(folder.path());
  const pid_t send = startProgramIn(
      TOLBRIX_SEND_PROGRAM, folder.path(),
      {"--netrc", writeNetrc(folder, "node", "secret"), "--no-fetch", hub.url(), "OURBBS.REP"});
  // Ten seconds at most for the send to come to the lock.
  for (int poll = 0; poll < 1000 && !waitsForLock(send); ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Asked again because the loop also ends when its time is up. Without a send that really waits,
  // the checks below would prove nothing about the lock.
  ASSERT_TRUE(waitsForLock(send));
  // What a pack does under the lock: the REP extended, renamed over the old one.
  folder.writeFile(".OURBBS.REP.new", REP_BYTES + " and more");
  std::filesystem::rename(folder / ".OURBBS.REP.new", folder / "OURBBS.REP");
  // Has to be read before the release: it shows that no upload began while the lock was held.
  EXPECT_EQ(hub.log(), "");
  pack.release();
  EXPECT_EQ(waitForProgram(send), 0);
  EXPECT_EQ(readWholeFile(hubRoot / "OURBBS.REP"), REP_BYTES + " and more");
  EXPECT_EQ(sentRepOf(folder), REP_BYTES + " and more");
}

}  // namespace
}  // namespace tolbrix::test

namespace tolbrix::test {
namespace {

TEST(SendAtATerminal, ProgressAndNewsAreShownThere) {
  if (const std::string why = scriptedHubMissing(); !why.empty()) GTEST_SKIP() << why;
  struct Row {
    const char* name;
    std::vector<std::string> hubOptions;
    // Pieces of the screen text, cut off before whatever changes from run to run, such as the
    // stamp after ".sent-".
    std::vector<std::string> shown;  // in this order
  };
  // News that a run without a terminal keeps to itself, such as the import's counts when nothing
  // was skipped. The hub's reason is shown without its code: "550 No QWK packet created" gives the
  // words in the brackets.
  const Row rows[] = {
      {"sent and fetched",
       {"--stor", "226 REP processed: imported 2, skipped 0"},
       {"sending /OURBBS.REP: ", " bytes",
        "tolbrix-send: sent OURBBS.REP (27 bytes), now OURBBS.REP.sent-",
        "tolbrix-send: the hub imported 2 messages and skipped 0",
        "fetching /OURBBS.QWK: ", "tolbrix-send: fetched OURBBS.QWK (16 bytes)"}},
      {"nothing new",
       {"--retr", "550 No QWK packet created"},
       {"tolbrix-send: sent OURBBS.REP",
        "tolbrix-send: the hub has no new packet (No QWK packet created)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder hubRoot;
    hubRoot.writeFile("OURBBS.QWK", PACKET_BYTES);
    const FtpHub hub = FtpHub::scripted(hubRoot.path(), row.hubOptions);
    TempFolder folder;
    folder.writeFile("OURBBS.REP", REP_BYTES);
    TerminalRun run(TOLBRIX_SEND_PROGRAM, folder.path(),
                    {"--netrc", writeNetrc(folder, "node", "secret"), hub.url(), "OURBBS.REP"});
    // The wait comes first, so that the screen searched below is that of the finished run.
    EXPECT_EQ(run.wait(), 0) << run.screen();
    std::size_t at = 0;
    for (const std::string& part : row.shown) {
      // Each search starts where the last part was found, which checks the order and lets other
      // text stand between. It starts at that part's first character, so neighbouring parts in a
      // row must differ.
      at = run.screen().find(part, at);
      ASSERT_NE(at, std::string::npos) << part << " in " << run.screen();
    }
  }
}

}  // namespace
}  // namespace tolbrix::test
