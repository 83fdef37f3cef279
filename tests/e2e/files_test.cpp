// Opening the list file and the packet file, run by the built program.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/program_runner.h"
#include "support/screens.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// What a failed run shows the outside world: number is both the exit status and the error number
// in the log report, and location is the place the report names. {53, 1} stands for exit status 53
// with "error 53 at location 1".
struct Failure {
  int number;
  int location;
};

// Checks the status, the report on the console and an empty standard output together, so a failure
// that exits correctly but reports another location still fails the test.
void expectFailure(const ProgramResult& result, Failure failure) {
  EXPECT_EQ(result.status, failure.number);
  expectLogReport(result.console, failure.number, failure.location);
  EXPECT_EQ(result.output, "");
}

// Trouble with the list file is reported at location 1 and trouble with the packet file at
// location 4. A row that expects 4 therefore needs a list file that opens, or the run would stop
// at location 1 first.
TEST(OpeningFiles, FailuresBeforeAnythingIsWritten) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    Failure failure;
  };
  const Row rows[] = {
      {"no list file switch", {"/R:OURBBS"}, {64, 1}},
      {"an empty list file name", {"/L:", "/R:OURBBS"}, {64, 1}},
      {"no such list file", {"/L:NOTHERE.TXT", "/R:OURBBS"}, {53, 1}},
      {"no such folder", {"/L:NONE\\NOTES.TXT", "/R:OURBBS"}, {76, 1}},
      {"a folder as list file", {"/L:FOLDER", "/R:OURBBS"}, {75, 1}},
      {"no packet switch", {"/L:NOTES.TXT"}, {64, 4}},
      {"/H among switches", {"/H", "/R:OURBBS"}, {64, 1}},
      {"a lone slash", {"/"}, {64, 1}},
      {"the packet in a missing folder", {"/L:NOTES.TXT", "/R:NONE\\OURBBS"}, {76, 4}},
      {"a folder as packet file", {"/L:NOTES.TXT", "/R:FOLDER"}, {75, 4}},
  };
  // Each row gets a fresh folder with the same contents, so the arguments alone decide the outcome
  // and no packet file is left over from the row before.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("NOTES.TXT", "text\r\n");
    std::filesystem::create_directory(folder / "FOLDER");
    // The program adds .MSG to the name given with /R:, so /R:FOLDER meets this folder, while
    // /L:FOLDER meets the one above.
    std::filesystem::create_directory(folder / "FOLDER.MSG");
    expectFailure(runTolbrix(folder.path(), row.arguments), row.failure);
    EXPECT_FALSE(folder.exists("OURBBS.MSG"));
    EXPECT_EQ(folder.readFile("NOTES.TXT"), "text\r\n");
  }
}

TEST(OpeningFiles, NewPacketFileStartsWithItsIdentificationBlock) {
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  const ProgramResult result = runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(folder.readFile("OURBBS.MSG").substr(0, 128), identificationBlock("OURBBS"));
}

// The name is given in lower case with a backslash. The existing folder reply is found as it is,
// the new file gets the upper-case name OURBBS.MSG, and the block carries that last part without
// the folder.
TEST(OpeningFiles, AFolderInThePacketNameStaysOutOfTheIdentificationBlock) {
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  std::filesystem::create_directory(folder / "reply");
  EXPECT_EQ(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:reply\\ourbbs"}).status, 0);
  EXPECT_EQ(folder.readFile("reply/OURBBS.MSG").substr(0, BLOCK_SIZE),
            identificationBlock("OURBBS"));
}

TEST(OpeningFiles, LowerCaseNamesOnDiskAreFound) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "news");
  folder.writeFile("news/notice.txt", "text\r\n");
  // The packet already holds its identification block under a lower-case name, so the run has to
  // find this file and append to it instead of creating OURBBS.MSG.
  folder.writeFile("ourbbs.msg", identificationBlock("ourbbs"));
  const ProgramResult result = runTolbrix(folder.path(), {"/l:news\\notice.txt", "/r:ourbbs"});
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(folder.exists("OURBBS.MSG"));
  const std::string packet = folder.readFile("ourbbs.msg");
  EXPECT_EQ(packet.substr(0, BLOCK_SIZE), identificationBlock("ourbbs"));
  // The block that was there, one header block and one block of text: 3 blocks. A second
  // identification block would make it 4.
  EXPECT_EQ(packet.size(), 3 * BLOCK_SIZE);
}

TEST(OpeningFiles, ReadOnlyPacketFileIsRefusedAndKept) {
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  folder.writeFile("OURBBS.MSG", "old bytes");
  // The run may belong to another user, who must be able to read the list file whatever the umask
  // was; otherwise the failure would come from the list file and not from the packet.
  chmod((folder / "NOTES.TXT").c_str(), 0644);
  // The 9 old bytes are no valid packet either, but that is reported at location 16. Expecting
  // location 4 shows that the run was refused for the missing write permission.
  chmod((folder / "OURBBS.MSG").c_str(), 0444);
  RunOptions options;
  std::filesystem::path program = TOLBRIX_PROGRAM;
  // Root may write any file; the case needs an ordinary user, who may not reach the build in a
  // private folder (a checkout under /root): it runs a copy in the test's folder then.
  if (runningAsRoot()) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
      GTEST_SKIP() << "root may write a read-only file, and there is no user nobody to run as";
    }
    const std::optional<std::filesystem::path> reachable =
        programReachableBy(nobody->pw_uid, nobody->pw_gid, program, folder.path());
    if (!reachable) {
      GTEST_SKIP() << "the user nobody can reach neither " << TOLBRIX_PROGRAM
                   << " nor a copy of it in " << folder.path();
    }
    program = *reachable;
    options.asUnprivilegedUser = true;
  }
  expectFailure(runProgramIn(program, folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"}, options),
                {75, 4});
  EXPECT_EQ(folder.readFile("OURBBS.MSG"), "old bytes");
}

// These files are refused at location 14, unlike a folder, which is refused at location 4.
TEST(OpeningFiles, OnlyARegularFileIsAPacketFile) {
  struct Row {
    const char* name;
    std::string device;  // what OURBBS.MSG is a link to; a FIFO of that name when empty
  };
  const Row rows[] = {
      {"a link to /dev/full", "/dev/full"},
      {"a link to /dev/null", "/dev/null"},
      {"a FIFO, which must not make the run wait", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    struct stat before {};
    // A device that this system does not have skips its row. For the others, the state from before
    // the run is kept for the comparison at the end.
    if (!row.device.empty() && stat(row.device.c_str(), &before) != 0) continue;
    TempFolder folder;
    folder.writeFile("NOTES.TXT", "text\r\n");
    if (row.device.empty()) {
      ASSERT_EQ(mkfifo((folder / "OURBBS.MSG").c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(row.device, folder / "OURBBS.MSG");
    }
    RunOptions options;
    // Opening a FIFO can block until another process opens its other end, and none does here. The
    // time limit turns such a wait into a failed test.
    options.timeoutSeconds = 60;
    expectFailure(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"}, options), {75, 14});
    if (row.device.empty()) {
      EXPECT_TRUE(std::filesystem::is_fifo(folder / "OURBBS.MSG"));
      continue;
    }
    // Neither the link nor the device behind it may be replaced or altered, which matters most
    // when the tests run as root: type, device number and mode must be as before.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "OURBBS.MSG"));
    struct stat after {};
    ASSERT_EQ(stat(row.device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

TEST(OpeningFiles, ALinkToARegularFileIsFollowed) {
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  std::filesystem::create_directory(folder / "real");
  folder.writeFile("real/PACKET.MSG", "");
  // A relative target is resolved from the folder that holds the link, so this leads to
  // real/PACKET.MSG in the test's folder.
  std::filesystem::create_symlink("real/PACKET.MSG", folder / "OURBBS.MSG");
  EXPECT_EQ(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "OURBBS.MSG"));
  const std::string packet = folder.readFile("real/PACKET.MSG");
  // The identification block takes its name from the /R: switch, not from the file that the link
  // leads to.
  EXPECT_EQ(packet.substr(0, BLOCK_SIZE), identificationBlock("OURBBS"));
  EXPECT_EQ(packet.size(), 3 * BLOCK_SIZE);
}

TEST(OpeningFiles, OnlyAPacketOfWholeMessagesIsExtended) {
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:WHOLE"}).status, 0);
  const std::string whole = folder.readFile("WHOLE.MSG");  // three blocks
  struct Row {
    const char* name;
    std::string before;
    int status;
  };
  // The cut rows are taken from a real packet, so their length is what is wrong with them. The
  // last one ends after 2 blocks: the message's header is there and its text is not.
  const Row rows[] = {
      {"an empty file", "", 0},
      {"the identification block alone", whole.substr(0, BLOCK_SIZE), 0},
      {"a packet of whole messages", whole, 0},
      {"5 bytes", "12345", 75},
      {"100 bytes", std::string(100, '\xE3'), 75},
      {"127 bytes", whole.substr(0, 127), 75},
      {"129 bytes", whole.substr(0, 129), 75},
      {"the last message cut off", whole.substr(0, 2 * BLOCK_SIZE), 75},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one folder, so this puts the row's bytes in place of what the last run left.
    folder.writeFile("OURBBS.MSG", row.before);
    const ProgramResult result = runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"});
    const std::string packet = folder.readFile("OURBBS.MSG");
    if (row.status != 0) {
      expectFailure(result, {75, 16});
      EXPECT_EQ(packet, row.before);
      continue;
    }
    EXPECT_EQ(result.status, 0);
    // One message of two blocks behind the old bytes, or behind a new identification block.
    const std::size_t front = row.before.empty() ? BLOCK_SIZE : row.before.size();
    EXPECT_EQ(packet.size(), front + 2 * BLOCK_SIZE);
    EXPECT_EQ(packet.substr(0, row.before.size()), row.before);
  }
}

// The list file is the packet itself, once by its own name and once through a link, so comparing
// the names would miss the second case. The 21 old bytes are no whole packet, yet the report is
// for location 6 and not 16: this check comes before the one on the length.
TEST(OpeningFiles, ThePacketFileCannotBeTheListFile) {
  TempFolder folder;
  folder.writeFile("OURBBS.MSG", "0123456789 old packet");
  std::filesystem::create_symlink("OURBBS.MSG", folder / "LIST.TXT");
  for (const char* list : {"/L:OURBBS.MSG", "/L:LIST.TXT"}) {
    SCOPED_TRACE(list);
    expectFailure(runTolbrix(folder.path(), {list, "/R:OURBBS"}), {75, 6});
    EXPECT_EQ(folder.readFile("OURBBS.MSG"), "0123456789 old packet");
  }
}

}  // namespace
}  // namespace tolbrix::test
