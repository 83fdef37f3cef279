// How the list file's bytes become the code page 437 text that the reader cuts into lines: as
// they stand but for 0xE3, the line end of a packet, which becomes "pi" as pi of UTF-8 does, or
// brought from UTF-8, Windows-1252 or Latin-1; and which of code page 437 and UTF-8 a file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/cp437.h"
#include "platform/cp437_single_byte.h"
#include "platform/file_system.h"
#include "run_error.h"

namespace tolbrix {

enum class ListEncoding {
  // UTF-8 when the text (the bytes before the first Ctrl-Z) begins with the byte-order mark, or
  // is UTF-8 and holds a character of more than one byte; code page 437 otherwise.
  DETECT,
  UTF8,          // brought from UTF-8 into code page 437; a byte that is not UTF-8 becomes "?"
  CP437,         // as the bytes stand, but 0xE3 (pi) spelled out as "pi"
  WINDOWS_1252,  // brought from Windows-1252 by the table of UTF-8; an undefined byte is "?"
  LATIN_1,       // brought from Latin-1 (ISO-8859-1) by the table of UTF-8
};

// Whether the encoding brings the text into code page 437 character by character, so that what
// has no form becomes "?" and is told; false for code page 437 itself, and for DETECT.
bool convertsCharacters(ListEncoding encoding);

// Spells each 0xE3 of code page 437 bytes out as "pi", as the conversion of UTF-8 spells pi
// out: 0xE3 ends a line in a packet, and a text must reach a reader as the lines it was. The
// `count` bytes at `piece` have room for twice as many behind them; gives their new length.
std::size_t spellOutPi(char* piece, std::size_t count);

// A file that cannot be read twice (a pipe, a FIFO) is decided on this much of its text from its
// first byte beyond ASCII: it is held while it is looked at, so the memory stays bounded.
inline constexpr std::size_t DETECTION_WINDOW_BYTES = std::size_t{64} * 1024;

// Takes the bytes of an open list file and hands them on as code page 437, piece by piece.
//
// The decision only matters from the first byte beyond ASCII: the bytes before it read the same
// either way. So a file is handed on as it stands until that byte. There the rest of a regular
// file's text, from that byte to the first Ctrl-Z, is read ahead and looked at once, before any
// of it is converted; a file of ASCII alone is read once. A file that cannot be read twice is
// decided on its DETECTION_WINDOW_BYTES from that byte, which are kept and handed on first.
class ListDecoder {
 public:
  // Takes the encoding asked for. A regular file is read up to the length it has now, the look
  // ahead included; one whose length is 0 is read to its end, as a pipe is.
  ListDecoder(const FileHandle& file, ListEncoding encoding, std::size_t pieceBytes);

  // As asked, or UTF8 or CP437 as decided, and CP437 while every byte so far was ASCII. Final
  // once the whole text has been handed on.
  ListEncoding encoding() const { return encoding_; }
  // The room that a piece given to fill must have.
  std::size_t pieceRoom() const;

  // Puts the next bytes of text into `piece`, and gives how many; 0 only at the end of the file.
  // In a converted file the first Ctrl-Z is handed on as it is, and nothing behind it is read.
  std::size_t fill(const FileHandle& file, char* piece, Location location);

  // A regular file, which has a length and can be read again.
  bool readsTwice() const { return readsTwice_; }
  // The file is handed on again from its first byte, up to the same length, in the encoding as
  // it was decided: a file that changed meanwhile cannot change how it is read. For a regular
  // file, once its whole text has been handed on; the caller has put the file back at its start.
  void rewind();

  // The "?" of the converted text that stand for what had no form, with the first's offset
  // counted in the text handed on; none for code page 437.
  UnmappedCharacters unmapped() const;

 private:
  std::size_t fillConverted(const FileHandle& file, char* piece, Location location);
  std::size_t fillFromBytes(const FileHandle& file, char* piece, Location location);
  std::size_t passAsciiOn(const FileHandle& file, char* piece, Location location);
  ListEncoding decideRegularFile(const FileHandle& file, bool atTextStart);
  ListEncoding decideOnWindow(const FileHandle& file, bool atTextStart);
  std::size_t readRaw(const FileHandle& file, char* buffer, std::size_t count, Location location);
  char* raw();

  std::size_t pieceBytes_;
  ListEncoding encoding_;
  bool passingAscii_ = false;  // a file to decide, whose bytes so far were all ASCII
  bool readsTwice_ = false;
  std::uint64_t length_ = 0;  // of a regular file, when it was opened
  std::uint64_t unread_ = std::numeric_limits<std::uint64_t>::max();  // bytes that may be read
  std::string window_;  // bytes read but not yet handed on: a window, or the rest of a piece
  std::size_t windowAt_ = 0;
  std::unique_ptr<char[]> raw_;  // the bytes of a piece before their conversion
  Utf8Converter converter_;
  std::optional<ByteConverter> byteConverter_;  // for Windows-1252 and Latin-1 alone
  std::uint64_t handedAsTheyStood_ = 0;         // ASCII bytes handed on before the decision
  bool textEnded_ = false;
};

}  // namespace tolbrix
