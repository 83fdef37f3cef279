// How the list file's bytes become the code page 437 text that the reader cuts into lines: as
// they stand, or brought from UTF-8, and which of the two a file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/cp437.h"
#include "platform/file_system.h"
#include "run_error.h"

namespace tolbrix {

enum class ListEncoding {
  // UTF-8 when the text (the bytes before the first Ctrl-Z) begins with the byte-order mark, or
  // is UTF-8 and holds a character of more than one byte; code page 437 otherwise.
  DETECT,
  UTF8,   // brought from UTF-8 into code page 437; a byte that is not UTF-8 becomes "?"
  CP437,  // as the bytes stand
};

// A file that cannot be read twice (a pipe, a FIFO) is decided on this much of its start.
inline constexpr std::size_t DETECTION_WINDOW_BYTES = std::size_t{64} * 1024;

// Takes the bytes of an open list file and hands them on as code page 437, piece by piece.
class ListDecoder {
 public:
  // Decides how the file is to be taken when `encoding` leaves it open, reading what that
  // needs: the text of a regular file, which is then read again from its start, or the first
  // DETECTION_WINDOW_BYTES of any other file, which are kept and handed on first. A regular file
  // is read, both times, up to the length it has now.
  ListDecoder(const FileHandle& file, ListEncoding encoding, std::size_t pieceBytes);

  // UTF8 or CP437, once decided.
  ListEncoding encoding() const { return encoding_; }
  // The room that a piece given to fill must have.
  std::size_t pieceRoom() const;

  // Puts the next bytes of text into `piece`, and gives how many; 0 only at the end of the file.
  // In a UTF-8 file the first Ctrl-Z is handed on as it is, and nothing behind it is read.
  std::size_t fill(const FileHandle& file, char* piece, Location location);

  // The "?" of the converted text that stand for what had no form; none for code page 437.
  const UnmappedCharacters& unmapped() const { return converter_.unmapped(); }

 private:
  ListEncoding decideRegularFile(const FileHandle& file);
  ListEncoding decideOnWindow(const FileHandle& file);
  std::size_t readRaw(const FileHandle& file, char* buffer, std::size_t count, Location location);

  std::size_t pieceBytes_;
  ListEncoding encoding_;
  std::uint64_t unread_ = std::numeric_limits<std::uint64_t>::max();  // bytes that may be read
  std::string window_;  // the start of a file that cannot be read twice, not yet handed on
  std::size_t windowAt_ = 0;
  std::unique_ptr<char[]> raw_;  // the UTF-8 bytes of a piece before their conversion
  Utf8Converter converter_;
  bool textEnded_ = false;
};

}  // namespace tolbrix
