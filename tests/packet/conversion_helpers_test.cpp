// The helpers that check and convert a large UTF-8 list file beside the run, held against the
// run alone: the same lines, the same encoding, the same report of what had no form.
#include "packet/conversion_helpers.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "packet/list_reader.h"
#include "support/fault_seam.h"
#include "support/hex_rows.h"
#include "support/printers.h"
#include "support/test_bytes.h"

namespace tolbrix {
namespace {

using test::FaultSeam;
using test::memoryFile;

// The run ignores SIGPIPE, so that the end of a helper is a failed write to its pipe.
class ConversionHelpers : public testing::Test {
 protected:
  void SetUp() override { before_ = std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { std::signal(SIGPIPE, before_); }

 private:
  void (*before_)(int) = SIG_DFL;
};

// What a reading of the whole text gave.
struct Reading {
  std::string text;  // the lines, each followed by LINE_END
  ListEncoding encoding = ListEncoding::DETECT;
  UnmappedReport unmapped;
  std::optional<RunError> failure;
};

// Reads the bytes as a regular list file in pieces of `pieceBytes`, with the helpers given
// (none: the run alone).
// A file cut short to `cutAt` once it is open still reads up to its length at the open.
Reading readWith(const std::string& bytes, ListEncoding encoding, std::size_t helpers,
                 std::size_t pieceBytes = 64, std::size_t helperPiece = 16,
                 std::optional<off_t> cutAt = std::nullopt) {
  Reading reading;
  std::optional<ListReader> reader;
  try {
    // The encoding may be decided, and a read fail, as the file is opened.
    reader.emplace(memoryFile(bytes), pieceBytes, encoding, LinePath::PLAIN,
                   HelperSettings{helpers, helperPiece, 0});
    if (cutAt) {
      EXPECT_EQ(::ftruncate(reader->file().fd(), *cutAt), 0);
    }
    std::array<char, MAX_LINE_BYTES> line;
    while (!reader->atEnd()) {
      reading.text.append(line.data(), reader->copyLine(line.data()));
      reading.text += LINE_END;
    }
  } catch (const RunError& failure) {
    reading.failure = failure;
  }
  if (reader) {
    reading.encoding = reader->encoding();
    reading.unmapped = reader->unmapped();
  }
  return reading;
}

// The helpers' reading is the run's, byte for byte.
void expectAsTheRunAlone(const std::string& bytes, ListEncoding encoding,
                         std::size_t pieceBytes = 64, std::size_t helperPiece = 16,
                         std::optional<off_t> cutAt = std::nullopt) {
  const Reading alone = readWith(bytes, encoding, 0, pieceBytes, helperPiece, cutAt);
  const Reading helped = readWith(bytes, encoding, 3, pieceBytes, helperPiece, cutAt);
  EXPECT_EQ(helped.failure, alone.failure);
  EXPECT_EQ(helped.encoding, alone.encoding);
  EXPECT_BYTES_EQ(alone.text, helped.text);
  EXPECT_EQ(helped.unmapped.count, alone.unmapped.count);
  EXPECT_EQ(helped.unmapped.firstKind, alone.unmapped.firstKind);
  EXPECT_EQ(helped.unmapped.first, alone.unmapped.first);
  EXPECT_EQ(helped.unmapped.firstLine, alone.unmapped.firstLine);
}

const ListEncoding DECIDED[] = {ListEncoding::DETECT, ListEncoding::UTF8};

// Characters of every length, with a form, spelled out, without one and dropped, and what is no
// character at all.
const std::string CHARACTERS[] = {"a",        "\xC3\xA9",     "\xE2\x80\x9C",     "\xE2\x82\xAC",
                                  "\xCC\x81", "\xE2\x98\x83", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",
                                  "\r\n",     "\x80",         "\xE2\x82",         "\xC3"};

TEST_F(ConversionHelpers, EveryKindOfCharacterAtEveryPlaceOfAPiece) {
  // Pieces of 4 to 7 bytes: a character of four bytes and the continuations behind it cover
  // every place.
  for (const std::size_t piece : {4, 5, 7}) {
    for (const std::string& character : CHARACTERS) {
      for (std::size_t shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(testing::Message() << "piece " << piece << ", shift " << shift);
        std::string text = "\xC3\xA9" + std::string(shift, 'x');
        for (int i = 0; i < 30; ++i)
          text += character + (i % 7 == 0 ? "\r\n" : "");
        for (const ListEncoding encoding : DECIDED)
          expectAsTheRunAlone(text, encoding, 64, piece);
      }
    }
  }
}

TEST_F(ConversionHelpers, RandomTextInRandomPieces) {
  std::mt19937 random(20261226);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    std::string text;
    // Mostly UTF-8 of every kind; now and then a byte that is not, a Ctrl-Z or a byte-order mark,
    // which decide the encoding.
    const bool broken = trial % 4 == 0;
    const auto length = std::uniform_int_distribution<std::size_t>(0, 5000)(random);
    if (trial % 9 == 0) text = "\xEF\xBB\xBF";
    while (text.size() < length) {
      const auto pick = std::uniform_int_distribution<std::size_t>(0, 40)(random);
      text += pick < std::size(CHARACTERS) - (broken ? 0 : 3) ? CHARACTERS[pick] : "xy";
      if (std::uniform_int_distribution<int>(0, 3000)(random) == 0) text += '\x1A';
    }
    const std::size_t pieces[] = {7, 64, 200};
    const std::size_t piece = pieces[static_cast<std::size_t>(trial) % std::size(pieces)];
    for (const ListEncoding encoding : DECIDED)
      expectAsTheRunAlone(text, encoding, piece, std::max<std::size_t>(4, piece / 3));
  }
}

// The test's own process, which no fault below may kill.
const pid_t testProcess = getpid();
// Where the fault falls.
off_t faultAt = 0;
int faultError = 0;  // 0 kills the helper that reads there

ssize_t faultyPread(int fd, void* buffer, size_t count, off_t offset) {
  if (offset <= faultAt && faultAt < offset + static_cast<off_t>(count)) {
    if (faultError != 0) {
      errno = faultError;
      return -1;
    }
    if (getpid() != testProcess) kill(getpid(), SIGKILL);
  }
  return ::pread(fd, buffer, count, offset);
}

// The same fault for a read at the file's position, as the run reads what it converts itself.
ssize_t faultyRead(int fd, void* buffer, size_t count) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at <= faultAt && faultAt < at + static_cast<off_t>(count)) {
    errno = faultError;
    return -1;
  }
  return ::read(fd, buffer, count);
}

std::string utf8Text(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i)
    text +=
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x80\x9C" +
        std::to_string(i) + "\xE2\x80\x9D \xE2\x98\x83\r\n";
  return text;
}

// A helper killed in the check or in the conversion, or none to be had: the run checks and
// converts the rest itself, and nothing of the reading changes.
TEST_F(ConversionHelpers, WhereAHelperIsGoneTheRunGoesOnItself) {
  const std::string text = utf8Text(200);
  struct Row {
    const char* name;
    ListEncoding encoding;
    off_t faultAt;  // -1: no process to spare
  };
  const Row rows[] = {
      {"killed in the check", ListEncoding::DETECT, 100},
      {"killed in the conversion", ListEncoding::UTF8, 1000},
      {"killed at the last piece", ListEncoding::UTF8, static_cast<off_t>(text.size() - 2)},
      {"no process to spare", ListEncoding::DETECT, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading alone = readWith(text, row.encoding, 0);
    FaultSeam seam;
    if (row.faultAt < 0) {
      seam.calls().fork = []() -> pid_t {
        errno = EAGAIN;
        return -1;
      };
    } else {
      faultAt = row.faultAt, faultError = 0;
      seam.calls().pread = faultyPread;
    }
    const Reading helped = readWith(text, row.encoding, 3);
    EXPECT_EQ(helped.failure, std::nullopt);
    EXPECT_EQ(helped.encoding, ListEncoding::UTF8);
    EXPECT_BYTES_EQ(alone.text, helped.text);
    EXPECT_EQ(helped.unmapped.count, alone.unmapped.count);
    EXPECT_EQ(helped.unmapped.firstLine, alone.unmapped.firstLine);
  }
}

// A helper that cannot read its piece fails the reading as the run's own read would, where the
// run would have read it: not behind the Ctrl-Z that ends the text, and not in the decision
// behind a byte that decides for code page 437, whose reading meets the fault at its line.
TEST_F(ConversionHelpers, AReadFaultIsTheRunsWhereTheRunWouldHaveRead) {
  const std::string text = utf8Text(100);
  struct Row {
    const char* name;
    std::string bytes;
    ListEncoding encoding;
    std::optional<RunError> failure;
  };
  const RunError mediaFault{ErrorNumber::MEDIA_ERROR, Location::LIST_READ};
  const Row rows[] = {
      {"in the check", text, ListEncoding::DETECT, mediaFault},
      {"in the conversion", text, ListEncoding::UTF8, mediaFault},
      {"behind the text's end", text.substr(0, 500) + "\x1A" + text, ListEncoding::DETECT,
       std::nullopt},
      {"behind a byte of code page 437", text.substr(0, 500) + "\xE9" + text, ListEncoding::DETECT,
       mediaFault},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FaultSeam seam;
    faultAt = 2000, faultError = EIO;
    seam.calls().pread = faultyPread;
    seam.calls().read = faultyRead;
    const Reading alone = readWith(row.bytes, row.encoding, 0);
    const Reading helped = readWith(row.bytes, row.encoding, 3);
    EXPECT_EQ(alone.failure, row.failure);
    EXPECT_EQ(helped.failure, row.failure);
    EXPECT_EQ(helped.encoding, alone.encoding);
    // The lines before the fault came through, as many as the run alone took.
    EXPECT_BYTES_EQ(alone.text, helped.text);
  }
}

TEST_F(ConversionHelpers, AFileCutShortMeanwhileEndsWhereTheRunAloneWouldEndIt) {
  const std::string text = utf8Text(100);
  // Inside a character, and between two.
  for (const off_t cut : {1234, 1235, 1236, 1237}) {
    for (const ListEncoding encoding : DECIDED) {
      SCOPED_TRACE(testing::Message() << cut << ", " << static_cast<int>(encoding));
      expectAsTheRunAlone(text, encoding, 64, 16, cut);
    }
  }
}

}  // namespace
}  // namespace tolbrix
