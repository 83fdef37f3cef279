/*
 * Serves a packet file as a stream of bytes whose length is fixed when it is opened. The
 * constructor settles the kind, the lock and the size in that order, and read then moves a
 * position towards that size; rewind starts another walk.
 */
#include "check/packet_file_reader.h"

#include <stdexcept>

namespace tolbrix::check {
namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
  throw std::runtime_error(name + " " + reason);
}

void refuseUnlessRegular(const std::string& name, FileKind kind) {
  switch (kind) {
    case FileKind::REGULAR:
      return;
    case FileKind::FOLDER:
      // refuse does not return, so no case runs on into the next.
      refuse(name, "is a folder, not a packet message file");
    case FileKind::OTHER:
      refuse(name, "is not a regular file (a device, a FIFO or a socket): it is not read");
  }
}

// Asked of the name first, so that a device or a FIFO is never even opened.
NamedFile openRegular(const std::string& name) {
  refuseUnlessRegular(name, kindOfFile(name));
  return NamedFile::openToRead(name);
}

}  // namespace

PacketFileReader::PacketFileReader(const std::string& name) : file_(openRegular(name)) {
  // The name may have changed hands since it was asked, so the opened file is asked too.
  refuseUnlessRegular(name, file_.kind());
  file_.lock(posix::Lock::SHARED, {});
  size_ = file_.size();
  if (size_ > MAX_PACKET_BYTES) {
    refuse(name, "holds " + std::to_string(size_) + " bytes, more than the " +
                     std::to_string(MAX_PACKET_BYTES) + " that a packet message file may hold");
  }
}

std::size_t PacketFileReader::read(char* buffer, std::size_t count) {
  if (next_ == size_ || count == 0) return 0;
  // Stops at the size taken under the lock: with 100 bytes left, a request for 4096 reads 100.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - next_));
  const std::size_t got = file_.readAt(next_, buffer, want);
  // Bytes were still due here, so nothing read cannot be the ordinary end, which returns 0 above.
  if (got == 0) refuse(file_.name(), "became shorter while it was read, although it was locked");
  next_ += got;
  return got;
}

}  // namespace tolbrix::check
