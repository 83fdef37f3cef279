/*
 * Checks opening, classifying, measuring, reading and share-locking files through a handle that
 * can only read. Each test writes its files into a TempFolder of its own, opens them by name with
 * openReadOnly and then hands the handle on to the function under test. Failures are compared by
 * errno value.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::TempFolder;

// Takes a plain function pointer, so the lambdas passed in cannot capture, and the file name has
// to travel as an argument of its own. A call that does not throw gives 0.
int errnoOf(void (*call)(const std::string&), const std::string& name) {
  try {
    call(name);
  } catch (const std::system_error& failure) {
    return failure.code().value();
  }
  return 0;
}

TEST(ReadOnlyFile, TellsFilesFromFoldersAndTheRest) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abc");
  ASSERT_EQ(::mkfifo((folder / "PIPE").c_str(), 0600), 0);
  const std::string file = folder / "A.MSG";
  const std::string fifo = folder / "PIPE";

  EXPECT_EQ(kindOfFile(file), FileKind::REGULAR);
  EXPECT_EQ(kindOfFile(folder.path().string()), FileKind::FOLDER);
  EXPECT_EQ(kindOfFile(fifo), FileKind::OTHER);
  EXPECT_EQ(kindOfFile(std::string("/dev/null")), FileKind::OTHER);
  EXPECT_EQ(errnoOf([](const std::string& name) { kindOfFile(name); }, folder / "NONE"), ENOENT);
  EXPECT_EQ(errnoOf([](const std::string& name) { openReadOnly(name); }, folder / "NONE"), ENOENT);

  // A FIFO without a writer opens at once.
  EXPECT_EQ(kindOfFile(openReadOnly(fifo)), FileKind::OTHER);
  const FileHandle opened = openReadOnly(file);
  EXPECT_EQ(kindOfFile(opened), FileKind::REGULAR);
  EXPECT_EQ(sizeOfFile(opened), 3U);
}

TEST(ReadOnlyFile, ReadsAtAnOffset) {
  TempFolder folder;
  folder.writeFile("A.MSG", "abcdef");
  const FileHandle file = openReadOnly(folder / "A.MSG");
  char buffer[8] = {};
  EXPECT_EQ(readSomeAt(file, 2, buffer, 3), 3U);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  // Asks for eight bytes with two left, so the count falls short without an error. A read that
  // starts at the end of the file gives 0.
  EXPECT_EQ(readSomeAt(file, 4, buffer, sizeof buffer), 2U);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(readSomeAt(file, 6, buffer, sizeof buffer), 0U);
}

TEST(ReadOnlyFile, SharedLockAdmitsReadersAndKeepsOutAWriter) {
  TempFolder folder;
  folder.writeFile("A.MSG", "");
  const std::string name = folder / "A.MSG";
  const FileHandle first = openReadOnly(name);
  const FileHandle second = openReadOnly(name);
  lockShared(first);
  lockShared(second);
  // flock treats this separate open as another holder, though it is in the same process. The
  // second shared lock above was granted, while the exclusive one tried here must be refused.
  const FileHandle writer(::open(name.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer.isOpen());
  EXPECT_NE(::flock(writer.fd(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
}

}  // namespace
}  // namespace tolbrix
