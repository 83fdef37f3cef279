// Opening the list file and the packet file, run by the built program.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "packet/packet_file.h"
#include "support/program_runner.h"
#include "support/screens_utf8.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

struct Failure {
  int number;
  int location;
};

void expectFailure(const ProgramResult& result, Failure failure) {
  EXPECT_EQ(result.status, failure.number);
  EXPECT_EQ(result.console, reportAfterBanner(failure.number, failure.location));
  EXPECT_EQ(result.output, "");
}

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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("NOTES.TXT", "text\r\n");
    std::filesystem::create_directory(folder / "FOLDER");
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
  EXPECT_EQ(result.console, bannerScreenUtf8());
  EXPECT_EQ(folder.readFile("OURBBS.MSG").substr(0, 128), identificationBlock("OURBBS"));
}

TEST(OpeningFiles, LowerCaseNamesOnDiskAreFound) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "news");
  folder.writeFile("news/notice.txt", "text\r\n");
  folder.writeFile("ourbbs.msg", "0123456789");
  const ProgramResult result = runTolbrix(folder.path(), {"/l:news\\notice.txt", "/r:ourbbs"});
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(folder.exists("OURBBS.MSG"));
  EXPECT_EQ(folder.readFile("ourbbs.msg").substr(0, 10), "0123456789");
}

TEST(OpeningFiles, ReadOnlyPacketFileIsRefusedAndKept) {
  if (runningAsRoot() && getpwnam("nobody") == nullptr) {
    GTEST_SKIP() << "root may write a read-only file, and there is no user nobody to run as";
  }
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  folder.writeFile("OURBBS.MSG", "old bytes");
  chmod((folder / "NOTES.TXT").c_str(), 0644);
  chmod((folder / "OURBBS.MSG").c_str(), 0444);
  RunOptions options;
  // Root may write any file; the case needs an ordinary user.
  options.asUnprivilegedUser = runningAsRoot();
  expectFailure(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"}, options), {75, 4});
  EXPECT_EQ(folder.readFile("OURBBS.MSG"), "old bytes");
}

TEST(OpeningFiles, PacketFileLinkedToAFullDeviceGivesDiskFull) {
  struct stat device {};
  if (stat("/dev/full", &device) != 0) GTEST_SKIP() << "this system has no /dev/full";
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  std::filesystem::create_symlink("/dev/full", folder / "OURBBS.MSG");
  expectFailure(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"}), {61, 8});
  struct stat after {};
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, device.st_rdev);
}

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
