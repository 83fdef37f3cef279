// The list file: the text to convert, handed out one line at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "packet/layout.h"
#include "packet/line_blocks.h"
#include "packet/list_encoding.h"
#include "platform/file_system.h"
#include "platform/system_calls.h"
#include "run_error.h"

namespace tolbrix {

// Lines copied at once: their bytes, each with its LINE_END, and how many.
struct LinesCopied {
  std::size_t bytes;
  std::size_t lines;
};

// The characters of a converted list file that had no code page 437 form and became "?".
struct UnmappedReport {
  std::uint64_t count = 0;
  Unmapped firstKind = Unmapped::CHARACTER;
  char32_t first = 0;           // the code point of the first, or its byte
  std::uint64_t firstLine = 0;  // the line that holds it, counted from 1 as the lines come
};

// A line ends at CR LF, at a CR alone or at an LF alone, so DOS files, Unix files and old Mac
// files all read the same. A line longer than MAX_LINE_BYTES is cut, and the rest goes on as the
// next line. A UTF-8, Windows-1252 or Latin-1 file is brought into code page 437 before its lines
// are cut, so that it reads as its conversion would; a code page 437 file passes unchanged, tabs
// and control bytes included, but for 0xE3, which becomes "pi" at the same step, so before a line
// is cut.
class ListReader {
 public:
  // Opens the named file for reading and reads its first piece, so that a file that cannot be
  // read fails here, before the packet file is touched. A regular file is read up to the length
  // it has now.
  static ListReader open(std::string_view name, ListEncoding encoding = ListEncoding::DETECT);
  // Reads an open file, its first piece at once; the size of the pieces can be set for tests that
  // put boundaries anywhere.
  explicit ListReader(FileHandle file, std::size_t pieceBytes = READ_PIECE_BYTES,
                      ListEncoding encoding = ListEncoding::DETECT,
                      LinePath linePath = fastestPath<LinePath>());

  // True when no byte of the text is left: the file is used up or the next byte is TEXT_END.
  bool atEnd() {
    // Asked before every line: the common case is answered here.
    if (!textEnded_ && at_ < filled_ && piece_[at_] != TEXT_END) return false;
    return peek() == NO_BYTE;
  }
  // Copies the next line, without its line end, to `out`, which has room for MAX_LINE_BYTES, and
  // gives its length. The line is scanned and copied in one go: this is the run's inner loop.
  std::size_t copyLine(char* out);
  // Copies as many of the next lines as it can take at once, up to `mostLines`, to `out`, each
  // followed by LINE_END, as copyLine and its LINE_END would give them, while `out` has room
  // enough of its `room` bytes. Takes none where the next line wants the plain loop: one near
  // the cut, one that the text's end follows, one that a new piece must finish.
  LinesCopied copyLines(char* out, std::size_t room, std::size_t mostLines);
  void close();

  // A regular file, whose lines can be counted before they are read: a pipe, a FIFO or a
  // terminal cannot be read twice.
  bool readsTwice() const { return decoder_.readsTwice(); }
  // Reads every line of a regular file with the very rules that deliver them, at the speed of
  // the reader's own loop and in its memory, and gives their number; then goes back to the start,
  // from where the lines come as they would have come. The second reading takes the bytes that
  // are there then, up to the length the file had when it was opened, in the encoding that the
  // first decided.
  std::uint64_t countLines();

  const FileHandle& file() const { return file_; }
  // As decided so far; final once every line has been read.
  ListEncoding encoding() const { return decoder_.encoding(); }
  // Complete once every line has been read.
  UnmappedReport unmapped() const;

 private:
  static constexpr int NO_BYTE = -1;

  std::size_t copyLineOf(char* out);
  void watchLine();
  bool refill(Location location);
  int peek();
  void takeLineEnd();
  void dropAfterCut(char last);

  FileHandle file_;
  ListDecoder decoder_;
  LinePath linePath_;
  std::unique_ptr<char[]> piece_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool fileUsedUp_ = false;
  bool textEnded_ = false;
  // Until the line that holds the first "?" of a conversion is found, the lines are watched.
  bool watching_ = false;
  std::uint64_t pieceStart_ = 0;  // where the piece begins in the converted text
  std::uint64_t linesRead_ = 0;
  std::uint64_t firstUnmappedLine_ = 0;
};

}  // namespace tolbrix
