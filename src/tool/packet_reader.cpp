/*
 * Serves a file's bytes in order from a position of its own, up to the size taken once in the
 * constructor. Bytes appended later are thus not given, and a file that shrinks is an error
 * instead of an early end.
 */
#include "tool/packet_reader.h"

#include <algorithm>
#include <stdexcept>

namespace tolbrix::tool {

void refuseOversize(const std::string& what, std::uint64_t bytes) {
  if (bytes <= MAX_PACKET_BYTES) return;
  throw std::runtime_error(what + " holds " + std::to_string(bytes) + " bytes, more than the " +
                           std::to_string(MAX_PACKET_BYTES) +
                           " that a packet message file may hold");
}

std::string notAPacketFile(FileKind kind) {
  switch (kind) {
    case FileKind::REGULAR:
      return "";
    case FileKind::FOLDER:
      return "is a folder, not a packet message file";
    case FileKind::OTHER:
      return "is not a regular file (a device, a FIFO or a socket): it is not read";
  }
  return "";
}

PacketReader::PacketReader(const NamedFile& file) : file_(file), size_(file.size()) {
  refuseOversize(file_.name(), size_);
}

std::size_t PacketReader::read(char* buffer, std::size_t count) {
  if (next_ == size_ || count == 0) return 0;
  // Compared in 64 bits, so a remainder wider than size_t is not cut beforehand.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - next_));
  const std::size_t got = file_.readAt(next_, buffer, want);
  // want is at least 1 here, so 0 is taken as the file ending before size_.
  if (got == 0) {
    throw std::runtime_error(file_.name() +
                             " became shorter while it was read, although it was locked");
  }
  next_ += got;
  return got;
}

}  // namespace tolbrix::tool
