#include "platform/named_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::TempFolder;

// The defaults, error 0 and an empty text, stand for a call that did not throw.
struct Failure {
  int error = 0;
  std::string what;
};

// Copies the text out of the exception, because what() points into an object that is gone once the
// handler ends. Exceptions other than std::system_error are left to fail the test.
template <typename Call>
Failure failureOf(Call call) {
  try {
    call();
  } catch (const std::system_error& failure) {
    return {failure.code().value(), failure.what()};
  }
  return {};
}

template <typename Call>
int errnoOf(Call call) {
  return failureOf(call).error;
}

TEST(NamedFile, TellsFilesFromFoldersAndTheRest) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abc");
  ASSERT_EQ(::mkfifo((folder / "PIPE").c_str(), 0600), 0);
  const std::string file = folder / "A.MSG";
  const std::string fifo = folder / "PIPE";

  EXPECT_EQ(kindOfFile(file), FileKind::REGULAR);
  EXPECT_EQ(kindOfFile(folder.path().string()), FileKind::FOLDER);
  EXPECT_EQ(kindOfFile(fifo), FileKind::OTHER);
  EXPECT_EQ(kindOfFile(std::string("/dev/null")), FileKind::OTHER);
  // Asking for the kind of a file that is absent throws, whereas kindOfEntry answers MISSING for
  // the same name.
  EXPECT_EQ(errnoOf([&] { kindOfFile(folder / "NONE"); }), ENOENT);
  EXPECT_EQ(errnoOf([&] { NamedFile::openToRead(folder / "NONE"); }), ENOENT);

  // A FIFO without a writer opens at once.
  EXPECT_EQ(NamedFile::openToRead(fifo).kind(), FileKind::OTHER);
  const NamedFile opened = NamedFile::openToRead(file);
  EXPECT_EQ(opened.kind(), FileKind::REGULAR);
  EXPECT_EQ(opened.size(), 3U);
}

TEST(NamedFile, EntriesAreToldApartWithoutFollowingLinks) {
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
  // ENOTDIR is not folded into MISSING: A.MSG exists but is no folder, so nothing can be looked up
  // below it.
  EXPECT_EQ(errnoOf([&] { kindOfEntry(folder / "A.MSG/X"); }), ENOTDIR);

  std::vector<std::string> entries = Folder::open(folder.path()).entries();
  // The order in which a folder lists its entries is not fixed, so both sides are compared sorted.
  // The expected list also shows that "." and ".." are left out and that a dangling link is kept.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"A.MSG", "DANGLING", "LINK.MSG", "PIPE", "SUB"}));
  EXPECT_EQ(errnoOf([&] { Folder::open(folder / "NONE"); }), ENOENT);
}

TEST(NamedFile, ReadsAtAnOffset) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abcdef");
  const NamedFile file = NamedFile::openToRead(folder / "A.MSG");
  char buffer[8] = {};
  EXPECT_EQ(file.readAt(2, buffer, 3), 3U);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  // Only two of the six bytes lie beyond offset 4, so a request for eight returns 2 and no error.
  // At offset 6, the end of the file, the count is 0.
  EXPECT_EQ(file.readAt(4, buffer, sizeof buffer), 2U);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(file.readAt(6, buffer, sizeof buffer), 0U);
}

TEST(NamedFile, ANameLeadsToTheOpenFileUntilItIsRenamedOrReplaced) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abc");
  NamedFile file = NamedFile::openToRead(folder / "A.MSG");
  EXPECT_TRUE(file.stillNamed());
  std::filesystem::create_symlink("A.MSG", folder / "LINK.MSG");
  // Opened through a link, the file still counts as named, since the link leads to the same file.
  EXPECT_TRUE(NamedFile::openToRead(folder / "LINK.MSG").stillNamed());
  renameReplacing(folder / "A.MSG", folder / ".A.staged");
  EXPECT_FALSE(file.stillNamed());
  // Only tells the object its new name; the move on disk was made by renameReplacing. Until this
  // call the object goes on checking A.MSG, which is why the line before expects false.
  file.renamedTo(folder / ".A.staged");
  EXPECT_TRUE(file.stillNamed());
  // Points the object back at the old name, which is free at this moment. The file that is then
  // written there has the same content but is a different file, so the name must not count as
  // leading to the open one.
  file.renamedTo(folder / "A.MSG");
  folder.writeFile("A.MSG", "abc");  // a new file under the old name
  EXPECT_FALSE(file.stillNamed());
  removeEntry(folder / ".A.staged");
  // The name is gone though the file is still open. The answer is then false, not an exception.
  file.renamedTo(folder / ".A.staged");
  EXPECT_FALSE(file.stillNamed());
}

TEST(NamedFile, ANewFileNeverTakesANameThatIsInUse) {
  TempFolder folder;
  folder.writeFile("TAKEN", "keep");
  std::filesystem::create_symlink("ELSEWHERE", folder / "LINK");
  EXPECT_EQ(errnoOf([&] { NamedFile::createNew(folder / "TAKEN"); }), EEXIST);
  // The target of LINK does not exist, so following the link would create ELSEWHERE. The refusal
  // must come from the link's own name, and the next line checks that nothing was made behind it.
  EXPECT_EQ(errnoOf([&] { NamedFile::createNew(folder / "LINK"); }), EEXIST);
  EXPECT_FALSE(std::filesystem::exists(folder / "ELSEWHERE"));
  EXPECT_EQ(folder.readFile("TAKEN"), "keep");

  const NamedFile file = NamedFile::createNew(folder / "NEW");
  file.writeAt(0, "hello");
  // The second write starts inside the first: "hel" is kept and "lo" is replaced by "p!".
  file.writeAt(3, "p!");
  file.sync();
  EXPECT_EQ(folder.readFile("NEW"), "help!");
  const NamedFile readOnly = NamedFile::openToRead(folder / "TAKEN");
  // The refusal comes from the descriptor, which was opened for reading only, and not from the
  // permissions of the file.
  EXPECT_EQ(errnoOf([&] { readOnly.writeAt(0, "x"); }), EBADF);
}

TEST(NamedFile, RenamesReplaceOrRefuseToReplace) {
  TempFolder folder;
  folder.writeFile("A", "a");
  folder.writeFile("B", "b");
  // The refused rename must leave both files as they were, so their contents are read back
  // afterwards.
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

TEST(NamedFile, AReplacedFileIsTheOldOneOrTheNewOneWhole) {
  struct Case {
    const char* name;
    bool leftBehind;       // a killed run left a temporary file
    bool writeFails;       // the writer throws
    bool renameRefused;    // the check before the rename throws
    const char* expected;  // what the name leads to after
  };
  const Case cases[] = {
      {"a first write", false, false, false, "new"},
      {"what a killed run left goes first", true, false, false, "new"},
      {"a failed write keeps the old file", false, true, false, "old"},
      {"a refusal before the rename keeps the old file", true, false, true, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.writeFile("A", "old");
    if (c.leftBehind) folder.writeFile("A.new", "half of a");
    const Folder opened = Folder::open(folder.path());
    bool renamed = false;
    const auto replace = [&] {
      replaceFile(
          opened, folder / "A", folder / "A.new",
          [&](const NamedFile& file) {
            file.writeAt(0, "ne");
            if (c.writeFails) throw std::runtime_error("the disk is full");
            file.writeAt(2, "w");
          },
          [&] {
            if (c.renameRefused) throw std::runtime_error("the file went");
          },
          [&] { renamed = true; });
    };
    if (c.writeFails || c.renameRefused) {
      EXPECT_THROW(replace(), std::runtime_error);
    } else {
      replace();
    }
    EXPECT_EQ(folder.readFile("A"), c.expected);
    EXPECT_EQ(renamed, std::string(c.expected) == "new");
    EXPECT_FALSE(folder.exists("A.new"));
  }
}

TEST(NamedFile, ReadsFullyUpToTheEnd) {
  TempFolder folder;
  folder.writeFile("A", "abcdef");
  const NamedFile file = NamedFile::openToRead(folder / "A");
  char buffer[8] = {};
  EXPECT_EQ(file.readFully(1, buffer, 4), 4U);
  EXPECT_EQ(std::string(buffer, 4), "bcde");
  EXPECT_EQ(file.readFully(4, buffer, 8), 2U);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(file.readFully(6, buffer, 8), 0U);
}

TEST(NamedFile, LocksKeepOutWhatTheyShould) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abc");
  const std::string name = folder / "A.MSG";
  // Shared locks admit each other and keep out a writer.
  {
    // Both files close at the end of this block and give up their shared locks. If they stayed
    // open, the exclusive lock further down would wait for them.
    const NamedFile first = NamedFile::openToRead(name);
    const NamedFile second = NamedFile::openToRead(name);
    first.lock(posix::Lock::SHARED, {});
    second.lock(posix::Lock::SHARED, {});
    const FileHandle writer(::open(name.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writer.isOpen());
    // flock conflicts between separate opens even within one process, so no second process is
    // needed. LOCK_NB makes the refusal come back at once.
    EXPECT_NE(::flock(writer.fd(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
  }
  // The exclusive lock keeps out every other open file, of the file or of a folder.
  const NamedFile first = NamedFile::openToRead(name);
  first.lock(posix::Lock::EXCLUSIVE, {});
  const NamedFile second = NamedFile::openToRead(name);
  EXPECT_NE(::flock(second.handle().fd(), LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  const Folder locked = Folder::open(folder.path());
  locked.lock({});
  const FileHandle folderAgain(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_NE(::flock(folderAgain.fd(), LOCK_EX | LOCK_NB), 0);
  locked.sync();
  EXPECT_EQ(errnoOf([&] { Folder::open(folder / "A.MSG"); }), ENOTDIR);
}

TEST(NamedFile, AFailureNamesWhatWasDoneAndTheFile) {
  TempFolder folder;
  const std::string none = (folder / "NONE").string();
  struct Row {
    const char* name;
    // std::function gives the lambdas, each of a type of its own, one common type so that they fit
    // in an array.
    std::function<void()> call;
    std::string what;
  };
  // Each row must fail with ENOENT for the single check below to fit them all. So the create row
  // puts X inside the absent NONE, as a name directly in the folder would simply be created.
  const Row rows[] = {
      {"open", [&] { NamedFile::openToRead(none); }, "cannot read " + none},
      {"create", [&] { NamedFile::createNew(folder / "NONE/X"); }, "cannot create " + none + "/X"},
      {"folder", [&] { Folder::open(none); }, "cannot open the folder " + none},
      {"rename", [&] { renameReplacing(none, none + "2"); },
       "cannot rename " + none + " to " + none + "2"},
      {"remove", [&] { removeEntry(none); }, "cannot remove " + none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Failure failure = failureOf(row.call);
    EXPECT_EQ(failure.error, ENOENT);
    // The row holds the text before the colon; std::system_error appends the message of its code.
    // Taking that message from generic_category keeps the system's own wording out of the table.
    EXPECT_EQ(failure.what, row.what + ": " + std::generic_category().message(ENOENT));
  }
}

}  // namespace
}  // namespace tolbrix
