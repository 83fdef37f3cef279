/*
 * Checks how the list reader settles which encoding a text is in, and that the lines it delivers
 * fit that decision. A regular file is judged on its text up to Ctrl-Z, a pipe on a limited
 * window, and an encoding named by the caller overrides both. File cases go through readListFile;
 * pipe cases run from a PipeWriter thread into readPipe, which asks for the encoding after the
 * last line. Failing, growing and zero-length files are imitated by replacing read or fstat
 * through a FaultSeam, with static locals carrying the state of the replaced read.
 */
#include "packet/list_encoding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "packet/list_reader.h"
#include "support/fault_seam.h"
#include "support/printers.h"
#include "support/read_lines.h"

namespace tolbrix {
namespace {

using test::nextLine;
using test::readListFile;
using Lines = std::vector<std::string>;

TEST(DecideEncoding, UsesTheWholeTextOfARegularFile) {
  struct Row {
    const char* name;
    std::string bytes;
    ListEncoding decided;
  };
  using enum ListEncoding;
  // 70,002 bytes, more than one piece of 64 KiB, so what is appended to it arrives in a later
  // piece even at the largest piece size.
  const std::string ascii = std::string(70'000, 'a') + "\r\n";
  // A byte-order mark at the start settles UTF-8, even before a byte that is not UTF-8. Without
  // one, the text must hold a multi-byte character and no faulty byte; plain ASCII stays CP437.
  // Bytes behind Ctrl-Z count neither way. Some literals are split because a hex escape takes in
  // the hex digits after it: "\xB0C" would be one escape.
  const Row rows[] = {
      {"empty", "", CP437},
      {"ascii", "Hello\r\nWorld\r\n", CP437},
      {"utf-8",
       "Caf\xC3\xA9 at 20 \xC2\xB0"
       "C\r\n",
       UTF8},
      {"utf-8 far behind the start", ascii + "\xE2\x80\x9CHi\xE2\x80\x9D", UTF8},
      {"utf-8 with a byte-order mark", "\xEF\xBB\xBFHello\r\n", UTF8},
      {"a byte-order mark alone", "\xEF\xBB\xBF", UTF8},
      {"a byte-order mark before a byte that is not utf-8",
       "\xEF\xBB\xBF"
       "caf\xE9\r\n",
       UTF8},
      {"code page 437 box drawing", "\xC9\xCD\xCD\xBB\r\n\xBA Hi \xBA\r\n\xC8\xCD\xCD\xBC\r\n",
       CP437},
      {"code page 437 accented letters", "Caf\x82, \x84rger\r\n", CP437},
      {"utf-8 with one byte that is not", "Caf\xC3\xA9 \xFF\r\n", CP437},
      {"utf-8 with one byte that is not, far behind", "\xC3\xA9" + ascii + "\xFF", CP437},
      {"ascii, then utf-8, then a byte that is not", ascii + "\xC3\xA9" + ascii + "\xFF", CP437},
      {"the only multi-byte character after ctrl-z", "Hello\r\n\x1A\xC3\xA9", CP437},
      {"a byte that is not utf-8 after ctrl-z", "Caf\xC3\xA9\r\n\x1A\xFF", UTF8},
      {"a byte-order mark after ctrl-z", "\x1A\xEF\xBB\xBFHi", CP437},
      {"a character cut off at the end of the file", "Caf\xC3", CP437},
      {"a character cut off by ctrl-z", "Caf\xC3\x1A\xA9", CP437},
  };
  for (const Row& row : rows) {
    // Pieces of one byte split each multi-byte character and the byte-order mark, so the decision
    // must not depend on where a piece ends.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, READ_PIECE_BYTES}) {
      SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
      const test::ReadOutcome detected = readListFile(row.bytes, DETECT, piece);
      EXPECT_EQ(detected.encoding, row.decided);
      // The decision is for the whole text: it reads as the same file taken that way from the
      // start.
      EXPECT_EQ(detected.lines, readListFile(row.bytes, row.decided, piece).lines);
    }
  }
}

TEST(DecideEncoding, TheSwitchOverridesIt) {
  struct Row {
    const char* name;
    std::string bytes;
    ListEncoding encoding;
    Lines lines;
    // How many characters or bytes of the text had no form in code page 437 and were delivered as
    // "?".
    std::uint64_t unmapped;
  };
  // The expected lines are in code page 437, where 0x82 is the accented e. One character may
  // become several: 0x80 of Windows-1252 gives "EUR" and 0x85 gives "...". In "code page 437 as
  // utf-8", 0x82 and the two 0xCD are three separate faults, hence three "?". The undefined 0x81
  // counts once before Ctrl-Z and not at all behind it.
  const Row rows[] = {
      {"utf-8 as utf-8", "Caf\xC3\xA9\r\n", ListEncoding::UTF8, {"Caf\x82"}, 0},
      {"code page 437 as utf-8", "Caf\x82 \xCD\xCD\r\n", ListEncoding::UTF8, {"Caf? ??"}, 3},
      {"utf-8 as code page 437", "Caf\xC3\xA9\r\n", ListEncoding::CP437, {"Caf\xC3\xA9"}, 0},
      {"a byte-order mark as code page 437",
       "\xEF\xBB\xBFHi",
       ListEncoding::CP437,
       {"\xEF\xBB\xBFHi"},
       0},
      {"windows-1252",
       "Caf\xE9 \x80"
       "5\r\n\x93Hi\x94 \x85\x81\r\n",
       ListEncoding::WINDOWS_1252,
       {"Caf\x82 EUR5", "\"Hi\" ...?"},
       1},
      {"windows-1252 up to its ctrl-z",
       "Caf\xE9\r\n\x1A\x81",
       ListEncoding::WINDOWS_1252,
       {"Caf\x82"},
       0},
      {"latin-1", "Caf\xE9\xA0\x80\xA9\r\n", ListEncoding::LATIN_1, {"Caf\x82\xFF?(C)"}, 1},
      {"utf-8 as windows-1252", "Caf\xC3\xA9\r\n", ListEncoding::WINDOWS_1252, {"Caf?(C)"}, 1},
  };
  for (const Row& row : rows) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, READ_PIECE_BYTES}) {
      SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
      const test::ReadOutcome outcome = readListFile(row.bytes, row.encoding, piece);
      EXPECT_EQ(outcome.encoding, row.encoding);
      EXPECT_EQ(outcome.lines, row.lines);
      EXPECT_EQ(outcome.unmapped.count, row.unmapped);
    }
  }
}

TEST(DecideEncoding, AReadFailureIsReportedWhereItHappens) {
  struct Row {
    int failingRead;
    Location location;
  };
  // With 16-byte pieces the 100-byte file needs more than one read, so a failure can hit the
  // opening or the reading of lines, and the reported location must tell which.
  for (const Row row : {Row{1, Location::LIST_OPEN}, Row{2, Location::LIST_READ}}) {
    SCOPED_TRACE(row.failingRead);
    test::TempFolder folder;
    folder.writeFile("LIST.TXT", std::string(100, 'a'));
    FileHandle file = openForReading((folder / "LIST.TXT").string(), Location::LIST_OPEN);
    test::FaultSeam seam;
    static int reads;
    static int failing;
    // The replaced read captures nothing, so it finds its counter in static locals. These outlive
    // a row and must be set again for each one.
    reads = 0, failing = row.failingRead;
    seam.calls().read = [](int fd, void* buffer, size_t count) -> ssize_t {
      // With failing at 1 the first read already fails; with 2 the first goes through to the
      // system and the second fails.
      if (++reads < failing) return ::read(fd, buffer, count);
      errno = EIO;
      return -1;
    };
    // The first read comes at the opening; the second when the lines are read.
    EXPECT_EQ(test::failureOf([&] {
                // Constructed inside the checked call because the first read, and so the first
                // row's failure, happens in the constructor.
                ListReader reader(std::move(file), 16);
                while (!reader.atEnd())
                  nextLine(reader);
              }),
              (RunError{ErrorNumber::MEDIA_ERROR, row.location}));
  }
}

TEST(DecideEncoding, AFileThatGrowsIsDecidedAndReadUpToItsLengthAtTheStart) {
  test::TempFolder folder;
  const std::string start(100, 'a');
  folder.writeFile("LIST.TXT", start);
  static std::string name;
  static int reads;
  name = (folder / "LIST.TXT").string(), reads = 0;
  test::FaultSeam seam;
  // As `yes >> LIST.TXT` beside the run would, but with UTF-8, and for a while only.
  seam.calls().read = [](int fd, void* buffer, size_t count) -> ssize_t {
    // Each of the first 999 reads adds four bytes before it reads, so a reader that ran to the end
    // of the file would keep finding more. The bound lets such a reader finish and fail the checks
    // below instead of hanging the test.
    if (++reads < 1000) std::ofstream(name, std::ios::app) << "\xC3\xA9\xC3\xA9";
    return ::read(fd, buffer, count);
  };
  ListReader reader(openForReading(name, Location::LIST_OPEN), 16);
  Lines lines;
  while (!reader.atEnd())
    lines.push_back(nextLine(reader));
  // The 100 bytes at the start are plain ASCII. Taking in the appended characters would turn the
  // decision to UTF-8.
  EXPECT_EQ(reader.encoding(), ListEncoding::CP437);
  EXPECT_EQ(lines, Lines{start});
  // One pass over 100 bytes in pieces of 16 takes seven reads; a reader that chased the growing
  // end would need far more than 20.
  EXPECT_LT(reads, 20);
}

TEST(DecideEncoding, ARegularFileThatGivesItsLengthAs0IsReadToItsEndAsAPipeIs) {
  // As the files of /proc and /sys do, whatever they hold.
  test::FaultSeam seam;
  // The real call fills in the rest of the status, so the file still shows as a regular one and
  // only its length is false.
  seam.calls().fstat = [](int fd, struct stat* status) {
    const int result = ::fstat(fd, status);
    status->st_size = 0;
    return result;
  };
  struct Row {
    const char* name;
    std::string bytes;
    ListEncoding decided;
    Lines lines;
  };
  const Row rows[] = {
      {"ascii",
       "MemTotal: 1 kB\nMemFree: 2 kB\n",
       ListEncoding::CP437,
       {"MemTotal: 1 kB", "MemFree: 2 kB"}},
      {"utf-8", "Caf\xC3\xA9\n", ListEncoding::UTF8, {"Caf\x82"}},
      {"past the window",
       [] {
         std::string bytes;
         // Ends with the fewest five-byte lines that are longer than the window, which puts 0xB3
         // behind the first window's worth of bytes.
         while (bytes.size() <= DETECTION_WINDOW_BYTES)
           bytes += "line\n";
         return bytes + "\xB3 end\n";
       }(),
       ListEncoding::CP437,
       [] {
         // The same count as the loop above reaches: a window of 10 bytes, for instance, would
         // take 10 / 5 + 1 = 3 lines, 15 bytes.
         Lines lines(DETECTION_WINDOW_BYTES / 5 + 1, "line");
         lines.emplace_back("\xB3 end");
         return lines;
       }()},
      {"still empty at its end", "", ListEncoding::CP437, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const test::ReadOutcome outcome = readListFile(row.bytes);
    EXPECT_EQ(outcome.encoding, row.decided);
    EXPECT_EQ(outcome.lines, row.lines);
  }
}

// A pipe that a thread fills with the bytes and then closes, as a program that writes them.
class PipeWriter {
 public:
  // The bytes are written on a thread of their own because a pipe holds only so much: a longer
  // text written here would block before the caller had a chance to read. The thread owns the
  // write end and closes it when done, which is what gives the reader its end of file.
  explicit PipeWriter(std::string bytes) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    readEnd_ = FileHandle(ends[0]);
    writer_ = std::thread([writeEnd = ends[1], bytes = std::move(bytes)] {
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(writeEnd, bytes.data() + done, bytes.size() - done);
        // Stops on a failed write but still reaches the close below, so the reader is not left
        // waiting.
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
      }
      ::close(writeEnd);
    });
  }
  // A thread that is still joinable when destroyed ends the program. The join waits until the
  // bytes are written, so the read end has to be taken and drained first.
  ~PipeWriter() { writer_.join(); }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  // Hands over ownership of the read end, so it is good for one call.
  FileHandle takeReadEnd() { return std::move(readEnd_); }

 private:
  FileHandle readEnd_;
  std::thread writer_;
};

// Takes over the read end and drains it to the end of the text before it fills in the rest of the
// outcome.
test::ReadOutcome readPipe(FileHandle readEnd, std::size_t pieceBytes = READ_PIECE_BYTES) {
  ListReader reader(std::move(readEnd), pieceBytes);
  test::ReadOutcome outcome{};
  while (!reader.atEnd())
    outcome.lines.push_back(nextLine(reader));
  // Final once every line has been read: a pipe may be decided far behind its start.
  outcome.encoding = reader.encoding();
  outcome.unmapped = reader.unmapped();
  return outcome;
}

// A pipe is passed on as it stands up to its first byte beyond ASCII, as a file is, and decided
// on the window from there: far behind its start it is decided as the same bytes of a file are.
TEST(DecideEncoding, APipeIsDecidedOnTheWindowFromItsFirstByteBeyondAscii) {
  const std::size_t window = DETECTION_WINDOW_BYTES;
  const std::string ascii = std::string(70'000 - 2, 'a') + "\r\n";
  struct Row {
    const char* name;
    std::string bytes;
    ListEncoding decided;
    // Only the last line is compared, since the long run of letters before it is cut into many
    // full lines.
    std::string lastLine;
    std::uint64_t unmapped;
  };
  // In the row with a fault behind the window, the window opens at the first character and 0x82
  // comes 70,005 bytes later, too late to change the decision, so it turns into "?". In the last
  // row, 2 + 2 + (window - 7) + 2 = window - 1 bytes precede the last character, so its first byte
  // is the last of the window and its second lies outside; that must not count as a fault.
  const Row rows[] = {
      {"short utf-8", "Caf\xC3\xA9\r\n", ListEncoding::UTF8, "Caf\x82", 0},
      {"short code page 437", "Caf\x82\r\n", ListEncoding::CP437, "Caf\x82", 0},
      {"code page 437 with pi", "Area \xE3\xFD\r\n", ListEncoding::CP437, "Area pi\xFD", 0},
      {"a byte-order mark", "\xEF\xBB\xBFHi\r\n", ListEncoding::UTF8, "Hi", 0},
      {"utf-8 far behind the start", ascii + "caf\xC3\xA9", ListEncoding::UTF8, "caf\x82", 0},
      {"code page 437 far behind the start", ascii + "Caf\x82", ListEncoding::CP437, "Caf\x82", 0},
      {"a fault behind the window becomes ?", "\xC3\xA9" + ascii + "Caf\x82", ListEncoding::UTF8,
       "Caf?", 1},
      {"a character cut by the window's end",
       ascii + "\xC3\xA9\r\n" + std::string(window - 7, 'a') + "\r\n\xC3\xA9", ListEncoding::UTF8,
       "\x82", 0},
  };
  for (const Row& row : rows) {
    for (const std::size_t piece : {std::size_t{7}, READ_PIECE_BYTES}) {
      SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(piece));
      PipeWriter writer(row.bytes);
      const test::ReadOutcome outcome = readPipe(writer.takeReadEnd(), piece);
      EXPECT_EQ(outcome.encoding, row.decided);
      // Stops the test here, because back() on an empty vector is undefined.
      ASSERT_FALSE(outcome.lines.empty());
      EXPECT_EQ(outcome.lines.back(), row.lastLine);
      EXPECT_EQ(outcome.unmapped.count, row.unmapped);
    }
  }
}

TEST(DecideEncoding, CtrlZEndsTheWindowOfAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string bytes = "Caf\xC3\xA9\r\n\x1A";
  // Eight bytes fit into an empty pipe, so this write needs no thread.
  ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The writer end stays open: a reader that waited for more would wait until it is closed.
  std::atomic<bool> done = false;
  // Also records who closed the write end, so that it is closed once.
  std::atomic<bool> gaveUp = false;
  std::mutex mutex;
  std::condition_variable wake;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // Gives false only if 30 seconds pass without done being set. Closing the write end then frees
    // a stuck reader, and the test fails instead of hanging.
    if (!wake.wait_for(lock, std::chrono::seconds(30), [&] { return done.load(); })) {
      gaveUp = true;
      ::close(ends[1]);
    }
  });
  const test::ReadOutcome outcome = readPipe(FileHandle(ends[0]));
  {
    // Setting the flag under the lock keeps it from falling between the watchdog's check and its
    // wait, where the wake-up would be lost.
    const std::lock_guard lock(mutex);
    done = true;
  }
  wake.notify_one();
  watchdog.join();
  if (!gaveUp) ::close(ends[1]);
  EXPECT_FALSE(gaveUp) << "the reader waited for the writer to close the pipe";
  EXPECT_EQ(outcome.encoding, ListEncoding::UTF8);
  EXPECT_EQ(outcome.lines, Lines{"Caf\x82"});
}

}  // namespace
}  // namespace tolbrix
