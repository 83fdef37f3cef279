/*
 * Exercises the file layer on real files: sorting errno values, finding names whatever their
 * letter case, then opening, writing, locking, reading and closing. Where a fault is hard to
 * provoke, a test assigns a replacement function to a member of FaultSeam::calls(), which the code
 * under test then runs instead of the system call. test::failureOf turns the outcome into a
 * RunError, or nullopt on success, so both the error number and the Location can be compared. The
 * replacement lambdas capture nothing, so values they share with a test lie in static variables.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include "support/printers.h"

#include "support/fault_seam.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::FaultSeam;
using test::TempFolder;

// The number depends on the use as well as on errno. ENOENT gives FILE_NOT_FOUND for a list but
// PATH_NOT_FOUND for a packet, and ENOSPC or EDQUOT means DISK_FULL during a write but PATH_ACCESS
// while opening a packet. EBADF, EINVAL and ESPIPE come out as INTERNAL.
TEST(ErrorFor, SortsErrnoIntoErrorNumbers) {
  struct Row {
    int error;
    FileUse use;
    ErrorNumber number;
  };
  using enum FileUse;
  using enum ErrorNumber;
  const Row rows[] = {
      {ENOENT, OPEN_LIST, FILE_NOT_FOUND},
      {ENOENT, OPEN_PACKET, PATH_NOT_FOUND},
      {ENOTDIR, OPEN_LIST, PATH_NOT_FOUND},
      {ELOOP, OPEN_PACKET, PATH_NOT_FOUND},
      {EACCES, OPEN_LIST, PATH_ACCESS},
      {EPERM, OPEN_PACKET, PATH_ACCESS},
      {EISDIR, READ, PATH_ACCESS},
      {ETXTBSY, OPEN_PACKET, PATH_ACCESS},
      {ENOSPC, OPEN_PACKET, PATH_ACCESS},
      {ENOSPC, WRITE, DISK_FULL},
      {EDQUOT, OPEN_PACKET, PATH_ACCESS},
      {EDQUOT, WRITE, DISK_FULL},
      {EFBIG, WRITE, DISK_FULL},
      {EMFILE, OPEN_LIST, TOO_MANY_FILES},
      {ENFILE, OPEN_PACKET, TOO_MANY_FILES},
      {ENOMEM, OPEN_LIST, OUT_OF_MEMORY},
      {EROFS, OPEN_PACKET, WRITE_PROTECTED},
      {ENOMEDIUM, READ, DRIVE_NOT_READY},
      {EIO, READ, MEDIA_ERROR},
      {EIO, WRITE, MEDIA_ERROR},
      {ENXIO, OPEN_LIST, DEVICE_IO},
      {ENODEV, OPEN_PACKET, DEVICE_IO},
      {ENAMETOOLONG, OPEN_LIST, BAD_FILE_NAME},
      {EBADF, OTHER, INTERNAL},
      {EINVAL, WRITE, INTERNAL},
      {ESPIPE, WRITE, INTERNAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(errorFor(row.error, row.use), row.number);
  }
}

TEST(SameButForCase, TakesTheFirstInByteOrder) {
  // Two entries match OURBBS.MSG without regard to case. "OurBbs.Msg" wins although it stands
  // later in the list, because 'u' (0x75) against 'U' is not reached: the first bytes already
  // differ, 'O' being 0x4F and 'o' 0x6F.
  const std::vector<std::string> entries = {"ourbbs.msg", "OURBBS.REP", "OurBbs.Msg", "X"};
  EXPECT_EQ(sameButForCase(entries, "OURBBS.MSG"), "OurBbs.Msg");
  EXPECT_EQ(sameButForCase(entries, "ourbbs.rep"), "OURBBS.REP");
  // The whole name has to match; a name that is merely the beginning of an entry finds nothing.
  EXPECT_EQ(sameButForCase(entries, "OURBBS.MS"), std::nullopt);
  EXPECT_EQ(sameButForCase({}, "X"), std::nullopt);
  // Folding reaches beyond ASCII: C3 A4 and C3 84 are the small and capital a-umlaut in UTF-8, and
  // the entry's own spelling is returned. The literals are split because a following "d" or "D"
  // would be read as another digit of the hex escape.
  EXPECT_EQ(sameButForCase({"our b\xC3\xA4"
                            "d.rep"},
                           "OUR B\xC3\x84"
                           "D.REP"),
            "our b\xC3\xA4"
            "d.rep");
}

// nativeFileName takes a CP437 name with backslashes and returns the UTF-8 name with slashes,
// matched part by part against what is on disk. A part that matches nothing is kept as written, so
// a new file gets the name that was asked for.
TEST(NativeFileName, MatchesLetterCaseBlind) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "news" / "Today");
  folder.writeFile("news/Today/notice.txt", "");
  // The folder must lie on a case-sensitive file system, or these two names would be one file.
  // Neither equals MIXED.TXT exactly, so byte order decides, and 'M' (0x4D) comes before 'm'
  // (0x6D).
  folder.writeFile("mixed.txt", "");
  folder.writeFile("MIXED.txt", "");
  folder.writeFile("EXACT.TXT", "");
  folder.writeFile("exact.txt", "");
  folder.writeFile("\xC3\xA4rger.txt", "");      // ärger.txt
  folder.writeFile("\xE4\xB8\xAD.txt", "");      // 中.txt
  folder.writeFile("don\xE2\x80\x99t.txt", "");  // don’t.txt
  // The base passes through the conversion too, so the expected names hold only if the temporary
  // path converts to itself, as plain ASCII does.
  const std::string base = folder.path().string() + "/";
  struct Row {
    const char* name;
    std::string cp437;
    std::string native;
  };
  // Byte 8E is the capital a-umlaut in CP437, so that row needs both conversion and case folding.
  // The CJK character has no CP437 form; were it turned into a question mark for comparison,
  // "?.TXT" would wrongly find that file.
  const Row rows[] = {
      {"every part blind", base + "NEWS\\TODAY\\NOTICE.TXT", base + "news/Today/notice.txt"},
      {"first in byte order of several", base + "MIXED.TXT", base + "MIXED.txt"},
      {"an exact name first", base + "EXACT.TXT", base + "EXACT.TXT"},
      {"upper-cased umlaut", base + "\x8ERGER.TXT", base + "\xC3\xA4rger.txt"},
      {"a question mark is no character without a form", base + "?.TXT", base + "?.TXT"},
      {"a spelled-out apostrophe", base + "DON'T.TXT", base + "don\xE2\x80\x99t.txt"},
      {"a missing name stays as written", base + "NEW.MSG", base + "NEW.MSG"},
      {"below a missing folder as written", base + "NONE\\NEWS", base + "NONE/NEWS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(nativeFileName(row.cp437, FileUse::OPEN_LIST, Location::LIST_OPEN), row.native);
  }
}

TEST(NativeFileName, RelativeNamesStayRelative) {
  TempFolder folder;
  folder.writeFile("notice.txt", "");
  // The current folder belongs to the whole process, so it is saved here and put back before
  // TempFolder goes out of scope. The checks in between use EXPECT_EQ, which lets the test run on
  // to the restoring line after a mismatch.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  EXPECT_EQ(nativeFileName("NOTICE.TXT", FileUse::OPEN_LIST, Location::LIST_OPEN), "notice.txt");
  EXPECT_EQ(nativeFileName(".\\NOTICE.TXT", FileUse::OPEN_LIST, Location::LIST_OPEN),
            "./notice.txt");
  std::filesystem::current_path(before);
}

// Looking for another spelling means reading the folder. If that read fails, the failure must be
// reported with the number and Location of the open, not be taken for "no such name".
TEST(NativeFileName, AFolderThatCannotBeReadFailsAsTheReadDid) {
  // Root reads any folder, so the refusal comes through the seam.
  struct Row {
    const char* name;
    int error;
    FileUse use;
    RunError failure;
  };
  using enum ErrorNumber;
  const Row rows[] = {
      {"a refused packet folder",
       EACCES,
       FileUse::OPEN_PACKET,
       {PATH_ACCESS, Location::PACKET_OPEN}},
      {"a refused list folder", EACCES, FileUse::OPEN_LIST, {PATH_ACCESS, Location::LIST_OPEN}},
      {"no descriptor to spare",
       EMFILE,
       FileUse::OPEN_PACKET,
       {TOO_MANY_FILES, Location::PACKET_OPEN}},
  };
  // Static so that the captureless lambda can read it; each row sets it before the open.
  static int injected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("OURBBS.MSG", "old");
    folder.writeFile("NOTICE.TXT", "text");
    FaultSeam seam;
    injected = row.error;
    seam.calls().opendir = [](const char*) -> DIR* {
      errno = injected;
      return nullptr;
    };
    EXPECT_EQ(test::failureOf([&] {
                if (row.use == FileUse::OPEN_LIST) {
                  openForReading((folder / "notice.txt").string(), Location::LIST_OPEN);
                } else {
                  openForUpdate((folder / "ourbbs.msg").string(), Location::PACKET_OPEN,
                                Location::PACKET_FILE_KIND);
                }
              }),
              row.failure);
    // Had the refusal counted as no match, the name would have stayed as written and the open
    // could have made a second file beside OURBBS.MSG.
    EXPECT_FALSE(folder.exists("ourbbs.msg"));
  }
}

// Gives each test a packet holding the three bytes "old", already open for update. SetUp opens it
// before a test replaces pwrite. Members are destroyed in reverse order, so the seam goes first,
// then the handle, then the folder.
class WriteWholeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.writeFile("P.MSG", "old");
    file_ = openForUpdate((folder_ / "P.MSG").string(), Location::PACKET_OPEN,
                          Location::PACKET_FILE_KIND);
  }
  std::optional<RunError> writeFailure(std::string_view bytes) {
    // Offset 3 is the length of "old", so the bytes are written directly after the existing
    // content.
    return test::failureOf([&] { writeWhole(file_, 3, bytes, Location::PACKET_MESSAGE); });
  }

  TempFolder folder_;
  FileHandle file_;
  FaultSeam seam_;
};

// A write that breaks off must be undone, so that the packet does not end in half a message. The
// rows share one open file, so each also relies on the previous one having restored it.
TEST_F(WriteWholeTest, AFailingWriteLeavesTheFileAsBefore) {
  struct Row {
    int error;
    ErrorNumber number;
    std::size_t accepted;
  };
  // The accepted counts stay below the 256 bytes written, so no row can finish before its error is
  // due.
  const Row rows[] = {
      {ENOSPC, ErrorNumber::DISK_FULL, 100},    {EFBIG, ErrorNumber::DISK_FULL, 1},
      {EDQUOT, ErrorNumber::DISK_FULL, 0},      {EIO, ErrorNumber::MEDIA_ERROR, 255},
      {EROFS, ErrorNumber::WRITE_PROTECTED, 0}, {EBADF, ErrorNumber::INTERNAL, 10},
  };
  seam_.calls().pwrite = test::ShortThenFailing::pwrite;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    test::ShortThenFailing::arm(row.accepted, row.error);
    EXPECT_EQ(writeFailure(std::string(256, 'm')),
              (RunError{row.number, Location::PACKET_MESSAGE}));
    EXPECT_EQ(folder_.readFile("P.MSG"), "old");
  }
}

TEST_F(WriteWholeTest, AWriteThatTakesNothingIsAFullDisk) {
  // A result of 0 is no error and sets no errno. A loop that simply tried the rest again would
  // never end, so writeWhole has to treat it as a full disk.
  seam_.calls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return 0; };
  EXPECT_EQ(writeFailure("abc"), (RunError{ErrorNumber::DISK_FULL, Location::PACKET_MESSAGE}));
  EXPECT_EQ(folder_.readFile("P.MSG"), "old");
}

TEST_F(WriteWholeTest, ShortWritesThatGoOnAddUpToTheWhole) {
  // Takes at most 7 bytes a call, so 100 bytes need fifteen calls: fourteen of 7 and one of 2. The
  // offset is passed on unchanged, so the caller must advance it, or later pieces would overwrite
  // earlier ones.
  seam_.calls().pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
    return ::pwrite(fd, buffer, std::min<size_t>(count, 7), offset);
  };
  writeWhole(file_, 3, std::string(100, 'n'), Location::PACKET_MESSAGE);
  EXPECT_EQ(folder_.readFile("P.MSG"), "old" + std::string(100, 'n'));
}

// Here the folder is read normally and open itself fails. The failure carries PACKET_OPEN;
// PACKET_FILE_KIND is kept for files of the wrong kind.
TEST(OpenFailures, SortedFromErrno) {
  struct Row {
    int error;
    ErrorNumber number;
  };
  const Row rows[] = {{EMFILE, ErrorNumber::TOO_MANY_FILES},
                      {ENOMEM, ErrorNumber::OUT_OF_MEMORY},
                      {EROFS, ErrorNumber::WRITE_PROTECTED},
                      {ENXIO, ErrorNumber::DEVICE_IO}};
  TempFolder folder;
  FaultSeam seam;
  static int injected;
  seam.calls().open = [](const char*, int, mode_t) {
    errno = injected;
    return -1;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    injected = row.error;
    EXPECT_EQ(test::failureOf([&] {
                openForUpdate((folder / "P.MSG").string(), Location::PACKET_OPEN,
                              Location::PACKET_FILE_KIND);
              }),
              (RunError{row.number, Location::PACKET_OPEN}));
  }
}

// The kind of file a name leads to, links followed.
mode_t kindOf(const std::filesystem::path& name) {
  struct stat status {};
  // Zero equals none of the kinds compared below, so a name that has vanished fails the
  // comparison.
  if (::stat(name.c_str(), &status) != 0) return 0;
  return status.st_mode & S_IFMT;
}

FileHandle openPacket(const std::filesystem::path& name) {
  return openForUpdate(name.string(), Location::PACKET_OPEN, Location::PACKET_FILE_KIND);
}

TEST(OpenForUpdate, RefusesAnythingButARegularFileUntouched) {
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder / "FIFO.MSG").c_str(), 0600), 0);
  // The target is relative to the link's own folder, so it resolves whatever the current folder
  // is.
  std::filesystem::create_symlink("FIFO.MSG", folder / "TOFIFO.MSG");
  std::filesystem::create_symlink("/dev/null", folder / "NULL.MSG");
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketName = (folder / "SOCKET.MSG").string();
  // The strict comparison leaves at least one zero byte after the name in the zeroed address,
  // since copy() adds no terminator.
  ASSERT_LT(socketName.size(), sizeof address.sun_path);
  socketName.copy(address.sun_path, socketName.size());
  // Binding is enough to create the socket's entry in the folder; nobody needs to listen.
  ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // A block device that no driver serves, should the refusal fail: only root may make it.
  const bool blockDevice =
      mknod((folder / "BLOCK.MSG").c_str(), S_IFBLK | 0600, makedev(60, 200)) == 0;
  struct Row {
    const char* name;
    mode_t kind;
  };
  const Row rows[] = {
      {"FIFO.MSG", S_IFIFO},    {"TOFIFO.MSG", S_IFIFO}, {"NULL.MSG", S_IFCHR},
      {"SOCKET.MSG", S_IFSOCK}, {"BLOCK.MSG", S_IFBLK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.kind == S_IFBLK && !blockDevice) continue;
    EXPECT_EQ(test::failureOf([&] { openPacket(folder / row.name); }),
              (RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_FILE_KIND}));
    // kindOf follows links, so TOFIFO.MSG must still lead to a FIFO. A regular file put in its
    // place would show up here.
    EXPECT_EQ(kindOf(folder / row.name), row.kind);
  }
  ::close(socket);
}

// The write must go through the link into its target. Replacing the name with a fresh file would
// leave REAL.MSG at "old" and destroy the link.
TEST(OpenForUpdate, FollowsALinkToARegularFile) {
  TempFolder folder;
  folder.writeFile("REAL.MSG", "old");
  std::filesystem::create_symlink("REAL.MSG", folder / "LINK.MSG");
  const FileHandle file = openPacket(folder / "LINK.MSG");
  writeWhole(file, 3, "new", Location::PACKET_MESSAGE);
  EXPECT_EQ(folder.readFile("REAL.MSG"), "oldnew");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "LINK.MSG"));
}

// A look at the name before opening is not enough, as the name may lead elsewhere by the time of
// the open. The kind therefore has to be checked again afterwards, and the refusal carries
// PACKET_FILE_KIND although the first look saw a regular file.
TEST(OpenForUpdate, LooksAgainAfterTheOpen) {
  TempFolder folder;
  folder.writeFile("P.MSG", "old");
  FaultSeam seam;
  // A FIFO takes the place of the file between the first look and the open.
  seam.calls().open = [](const char* name, int flags, mode_t mode) {
    ::unlink(name);
    ::mkfifo(name, 0600);
    return ::open(name, flags, mode);
  };
  EXPECT_EQ(test::failureOf([&] { openPacket(folder / "P.MSG"); }),
            (RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_FILE_KIND}));
  EXPECT_EQ(kindOf(folder / "P.MSG"), S_IFIFO);
}

TEST(LockExclusive, TellsOnceWhenAnotherHoldsTheLockTooLong) {
  TempFolder folder;
  folder.writeFile("P.MSG", "");
  int told = 0;
  {
    // The inner scope ends this handle's hold on the lock; otherwise the non-blocking flock below
    // would fail.
    const FileHandle alone = openPacket(folder / "P.MSG");
    lockExclusive(alone, Location::PACKET_LOCK, std::chrono::milliseconds(20), [&] { ++told; });
    EXPECT_EQ(told, 0);
  }
  const FileHandle holder = openPacket(folder / "P.MSG");
  ASSERT_EQ(flock(holder.fd(), LOCK_EX | LOCK_NB), 0);
  // flock ties a lock to the open file description, so a second open of the same file conflicts
  // with the holder even within one process.
  const FileHandle waiter = openPacket(folder / "P.MSG");
  // The holder lets go once the waiter has told.
  lockExclusive(waiter, Location::PACKET_LOCK, std::chrono::milliseconds(20), [&] {
    ++told;
    // Holder and waiter share one thread, so nothing but this callback can release the lock while
    // lockExclusive is waiting.
    flock(holder.fd(), LOCK_UN);
  });
  EXPECT_EQ(told, 1);
  struct sigaction alarm {};
  // A null new action only reads the current one. A handler installed for the timed wait must be
  // gone again, leaving SIGALRM at its default.
  sigaction(SIGALRM, nullptr, &alarm);
  EXPECT_EQ(alarm.sa_handler, SIG_DFL);
}

// The file is opened with the real calls first, so the EIO can come only from the read, and the
// failure carries the Location given to readSome.
TEST(ReadSome, AMediaFaultIsError72) {
  TempFolder folder;
  folder.writeFile("L.TXT", "abc");
  const FileHandle file = openForReading((folder / "L.TXT").string(), Location::LIST_OPEN);
  FaultSeam seam;
  seam.calls().read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  char buffer[8];
  EXPECT_EQ(test::failureOf([&] { readSome(file, buffer, sizeof buffer, Location::LIST_READ); }),
            (RunError{ErrorNumber::MEDIA_ERROR, Location::LIST_READ}));
}

TEST(CloseFile, ReportsAFailureAndClosesOnce) {
  TempFolder folder;
  folder.writeFile("L.TXT", "abc");
  FileHandle file = openForReading((folder / "L.TXT").string(), Location::LIST_OPEN);
  // Kept aside for the last check, as the handle gives up its descriptor on closing.
  const int fd = file.fd();
  FaultSeam seam;
  static int closes;
  // The static counter outlives the test body, so it is reset in case the test runs again in the
  // same process.
  closes = 0;
  // Closes the descriptor and still reports EIO, as Linux does when close fails late. A second
  // close of that number could hit a file opened since, so the handle must count as closed even
  // after the failure.
  seam.calls().close = [](int descriptor) {
    ++closes;
    ::close(descriptor);
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(test::failureOf([&] { closeFile(file, Location::LIST_CLOSE); }),
            (RunError{ErrorNumber::MEDIA_ERROR, Location::LIST_CLOSE}));
  // The second call finds nothing left to close: it succeeds, and the count stays at 1.
  EXPECT_EQ(test::failureOf([&] { closeFile(file, Location::LIST_CLOSE); }), std::nullopt);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace tolbrix
