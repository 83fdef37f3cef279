/*
 * Checks, on a real file system, how folder entries are told apart and how files are created,
 * renamed, removed and locked. Each test works in a TempFolder of its own, so none relies on what
 * another left behind. Expected failures go through errnoOf, so that the reason of a failure is
 * checked and not just that one came. Within a test the steps build on each other, and later
 * expectations rest on the renames before them.
 */
#include "platform/folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/read_only_file.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::TempFolder;

// A call that throws nothing gives 0, which equals none of the errno constants expected here, so a
// missing failure shows. Exceptions of other types pass through and fail the test.
template <typename Call>
int errnoOf(Call call) {
  try {
    call();
  } catch (const std::system_error& failure) {
    return failure.code().value();
  }
  return 0;
}

TEST(Folder, EntriesAreToldApartWithoutFollowingLinks) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abc");
  std::filesystem::create_directory(folder / "SUB");
  std::filesystem::create_symlink("A.MSG", folder / "LINK.MSG");
  std::filesystem::create_symlink("NONE", folder / "DANGLING");
  ASSERT_EQ(::mkfifo((folder / "PIPE").c_str(), 0600), 0);
  struct Row {
    const char* name;
    EntryKind kind;
  };
  for (const Row& row : {Row{"A.MSG", EntryKind::REGULAR}, Row{"SUB", EntryKind::FOLDER},
                         Row{"LINK.MSG", EntryKind::LINK}, Row{"DANGLING", EntryKind::LINK},
                         Row{"PIPE", EntryKind::OTHER}, Row{"NONE", EntryKind::MISSING}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kindOfEntry(folder / row.name), row.kind);
  }
  EXPECT_EQ(kindOfEntry("/dev/null"), EntryKind::OTHER);
  // A.MSG is a file, so a path that goes on below it is an error, while the absent NONE above is
  // an ordinary answer, MISSING.
  EXPECT_EQ(errnoOf([&] { kindOfEntry(folder / "A.MSG/X"); }), ENOTDIR);

  std::vector<std::string> entries = folderEntries(folder.path());
  // Sorted because a folder lists its entries in no fixed order.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"A.MSG", "DANGLING", "LINK.MSG", "PIPE", "SUB"}));
  EXPECT_EQ(errnoOf([&] { folderEntries(folder / "NONE"); }), ENOENT);
}

TEST(Folder, ANameLeadsToTheOpenFileUntilItIsRenamedOrReplaced) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abc");
  const FileHandle file = openReadOnly(folder / "A.MSG");
  EXPECT_TRUE(nameLeadsTo(folder / "A.MSG", file));
  std::filesystem::create_symlink("A.MSG", folder / "LINK.MSG");
  // Here the link is followed to its target, unlike in kindOfEntry.
  EXPECT_TRUE(nameLeadsTo(folder / "LINK.MSG", file));
  renameReplacing(folder / "A.MSG", folder / ".A.staged");
  EXPECT_FALSE(nameLeadsTo(folder / "A.MSG", file));
  EXPECT_TRUE(nameLeadsTo(folder / ".A.staged", file));
  // The first file lives on as .A.staged, so the new one cannot be given its inode number. Equal
  // content must not make the two count as the same file.
  folder.writeFile("A.MSG", "abc");  // a new file under the old name
  EXPECT_FALSE(nameLeadsTo(folder / "A.MSG", file));
  removeEntry(folder / ".A.staged");
  EXPECT_FALSE(nameLeadsTo(folder / ".A.staged", file));
}

TEST(Folder, ANewFileNeverTakesANameThatIsInUse) {
  TempFolder folder;
  folder.writeFile("TAKEN", "keep");
  std::filesystem::create_symlink("ELSEWHERE", folder / "LINK");
  EXPECT_EQ(errnoOf([&] { createNewFile(folder / "TAKEN"); }), EEXIST);
  // LINK dangles, and an open that followed it would create ELSEWHERE. The link itself must count
  // as a name in use.
  EXPECT_EQ(errnoOf([&] { createNewFile(folder / "LINK"); }), EEXIST);
  EXPECT_FALSE(std::filesystem::exists(folder / "ELSEWHERE"));
  EXPECT_EQ(folder.readFile("TAKEN"), "keep");

  const FileHandle file = createNewFile(folder / "NEW");
  writeAllAt(file, 0, "hello");
  // Overwrites from offset 3: "hel" stays and "lo" becomes "p!", which gives "help!".
  writeAllAt(file, 3, "p!");
  syncToDisk(file);
  EXPECT_EQ(folder.readFile("NEW"), "help!");
  const FileHandle readOnly = openReadOnly(folder / "TAKEN");
  EXPECT_EQ(errnoOf([&] { writeAllAt(readOnly, 0, "x"); }), EBADF);
}

TEST(Folder, RenamesReplaceOrRefuseToReplace) {
  TempFolder folder;
  folder.writeFile("A", "a");
  folder.writeFile("B", "b");
  EXPECT_EQ(errnoOf([&] { renameWithoutReplacing(folder / "A", folder / "B"); }), EEXIST);
  EXPECT_EQ(folder.readFile("A"), "a");
  EXPECT_EQ(folder.readFile("B"), "b");
  renameReplacing(folder / "A", folder / "B");
  EXPECT_FALSE(folder.exists("A"));
  EXPECT_EQ(folder.readFile("B"), "a");
  renameWithoutReplacing(folder / "B", folder / "C");
  EXPECT_EQ(folder.readFile("C"), "a");
  EXPECT_EQ(errnoOf([&] { removeEntry(folder / "B"); }), ENOENT);
  EXPECT_EQ(errnoOf([&] { renameReplacing(folder / "B", folder / "C"); }), ENOENT);
}

TEST(Folder, TheExclusiveLockKeepsOutEveryOtherOpenFile) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abc");
  const FileHandle first = openReadOnly(folder / "A.MSG");
  waitForExclusiveLock(first);
  const FileHandle second = openReadOnly(folder / "A.MSG");
  // flock ties a lock to the open file, not to the process, so a second open of the same name
  // conflicts even here. LOCK_NB turns what would be an endless wait into EWOULDBLOCK.
  EXPECT_NE(::flock(second.fd(), LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  const FileHandle folderFile = openFolder(folder.path());
  waitForExclusiveLock(folderFile);
  const FileHandle folderAgain = openFolder(folder.path());
  EXPECT_NE(::flock(folderAgain.fd(), LOCK_EX | LOCK_NB), 0);
  syncToDisk(folderFile);
  EXPECT_EQ(errnoOf([&] { openFolder(folder / "A.MSG"); }), ENOTDIR);
}

}  // namespace
}  // namespace tolbrix
