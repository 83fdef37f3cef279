// The list file: the text to convert, handed out one line at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "run_error.h"

namespace tolbrix {

inline constexpr std::size_t MAX_LINE_BYTES = 255;
inline constexpr char TEXT_END = '\x1A';  // Ctrl-Z: DOS editors end the text with it
inline constexpr std::size_t READ_AHEAD_BYTES = std::size_t{64} * 1024;

// A line ends at CR LF, at a CR alone or at an LF alone, so DOS files, Unix files and old Mac
// files all read the same. A line longer than MAX_LINE_BYTES is cut, and the rest goes on as the
// next line. Nothing of the text is converted: tabs, control bytes and 0xE3 pass unchanged.
class ListReader {
 public:
  // Opens the named file for reading and reads its first piece, so that a file that cannot be
  // read fails here, before the packet file is touched. A regular file is read up to the length
  // it has now.
  static ListReader open(std::string_view name);
  // Reads an open file; the size of the pieces can be set for tests that put boundaries anywhere.
  explicit ListReader(FileHandle file, std::size_t pieceBytes = READ_AHEAD_BYTES);

  // True when no byte of the text is left: the file is used up or the next byte is TEXT_END.
  bool atEnd() {
    // Asked before every line: the common case is answered here.
    if (!textEnded_ && at_ < filled_ && piece_[at_] != TEXT_END) return false;
    return peek() == NO_BYTE;
  }
  // The next line, without its line end. Valid until the next call, which may read a new piece
  // over it.
  std::string_view readLine();
  void close();

  const FileHandle& file() const { return file_; }

 private:
  static constexpr int NO_BYTE = -1;

  bool refill(Location location);
  int peek();
  void takeLineEnd();
  void dropAfterCut();
  std::string_view collectLine();

  FileHandle file_;
  std::size_t pieceBytes_;
  std::unique_ptr<char[]> piece_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t unread_ = UINT64_MAX;  // bytes that may still be read
  bool fileUsedUp_ = false;
  bool textEnded_ = false;
  std::string line_;
};

}  // namespace tolbrix
