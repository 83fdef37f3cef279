#include "platform/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "support/printers.h"

#include "support/fault_seam.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::FaultSeam;
using test::TempFolder;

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

TEST(NativeFileName, MatchesLetterCaseBlind) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "news" / "Today");
  folder.writeFile("news/Today/notice.txt", "");
  folder.writeFile("mixed.txt", "");
  folder.writeFile("MIXED.txt", "");
  folder.writeFile("EXACT.TXT", "");
  folder.writeFile("exact.txt", "");
  folder.writeFile("\xC3\xA4rger.txt", "");      // ärger.txt
  folder.writeFile("\xE4\xB8\xAD.txt", "");      // 中.txt
  folder.writeFile("don\xE2\x80\x99t.txt", "");  // don’t.txt
  const std::string base = folder.path().string() + "/";
  struct Row {
    const char* name;
    std::string cp437;
    std::string native;
  };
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
    EXPECT_EQ(nativeFileName(row.cp437), row.native);
  }
}

TEST(NativeFileName, RelativeNamesStayRelative) {
  TempFolder folder;
  folder.writeFile("notice.txt", "");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  EXPECT_EQ(nativeFileName("NOTICE.TXT"), "notice.txt");
  EXPECT_EQ(nativeFileName(".\\NOTICE.TXT"), "./notice.txt");
  std::filesystem::current_path(before);
}

class WriteWholeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.writeFile("P.MSG", "old");
    file_ = openForUpdate((folder_ / "P.MSG").string(), Location::PACKET_OPEN);
  }
  std::optional<RunError> writeFailure(std::string_view bytes) {
    return test::failureOf([&] { writeWhole(file_, 3, bytes, Location::PACKET_MESSAGE); });
  }

  TempFolder folder_;
  FileHandle file_;
  FaultSeam seam_;
};

TEST_F(WriteWholeTest, AFailingWriteLeavesTheFileAsBefore) {
  struct Row {
    int error;
    std::size_t accepted;
    ErrorNumber number;
  };
  const Row rows[] = {
      {ENOSPC, 100, ErrorNumber::DISK_FULL},    {EFBIG, 1, ErrorNumber::DISK_FULL},
      {EDQUOT, 0, ErrorNumber::DISK_FULL},      {EIO, 255, ErrorNumber::MEDIA_ERROR},
      {EROFS, 0, ErrorNumber::WRITE_PROTECTED}, {EBADF, 10, ErrorNumber::INTERNAL},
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
  seam_.calls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return 0; };
  EXPECT_EQ(writeFailure("abc"), (RunError{ErrorNumber::DISK_FULL, Location::PACKET_MESSAGE}));
  EXPECT_EQ(folder_.readFile("P.MSG"), "old");
}

TEST_F(WriteWholeTest, ShortWritesThatGoOnAddUpToTheWhole) {
  seam_.calls().pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
    return ::pwrite(fd, buffer, std::min<size_t>(count, 7), offset);
  };
  writeWhole(file_, 3, std::string(100, 'n'), Location::PACKET_MESSAGE);
  EXPECT_EQ(folder_.readFile("P.MSG"), "old" + std::string(100, 'n'));
}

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
    EXPECT_EQ(
        test::failureOf([&] { openForUpdate((folder / "P.MSG").string(), Location::PACKET_OPEN); }),
        (RunError{row.number, Location::PACKET_OPEN}));
  }
}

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
  const int fd = file.fd();
  FaultSeam seam;
  static int closes;
  closes = 0;
  seam.calls().close = [](int descriptor) {
    ++closes;
    ::close(descriptor);
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(test::failureOf([&] { closeFile(file, Location::LIST_CLOSE); }),
            (RunError{ErrorNumber::MEDIA_ERROR, Location::LIST_CLOSE}));
  EXPECT_EQ(test::failureOf([&] { closeFile(file, Location::LIST_CLOSE); }), std::nullopt);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace tolbrix
