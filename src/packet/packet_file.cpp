#include "packet/packet_file.h"

#include <algorithm>
#include <optional>

#include "packet/layout.h"
#include "platform/open_locked.h"

namespace tolbrix {

namespace {

// The block count of a message header: a decimal number with blanks around it allowed, and
// nothing else.
std::optional<std::uint64_t> blockCount(std::string_view header) {
  std::string_view field = fieldOf(header, header::BLOCK_COUNT);
  while (!field.empty() && field.front() == ' ')
    field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ')
    field.remove_suffix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t count = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return count;
}

// Opens the packet file and takes its lock. Another run that held the lock meanwhile may have
// moved the file away or removed it (as a run that packs it does).
FileHandle openLocked(const std::string& name, const std::function<void()>& waitingForLock) {
  std::optional<FileHandle> file = tolbrix::openLocked<FileHandle>(
      [&] { return openForUpdate(name, Location::PACKET_OPEN, Location::PACKET_FILE_KIND); },
      [](const FileHandle& opened, const std::function<void()>& waitingLong) {
        lockExclusive(opened, Location::PACKET_LOCK, LOCK_PATIENCE, waitingLong);
      },
      [&](const FileHandle& locked) {
        return nameLeadsTo(name, locked, Location::PACKET_REPLACED);
      },
      waitingForLock,
      [] {
        throw RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_REPLACED};
      });
  return std::move(*file);
}

}  // namespace

std::string identificationBlock(std::string_view packetId) {
  return fixedWidth(packetId, BLOCK_SIZE);
}

std::string_view packetIdOf(std::string_view packetValue) {
  const std::size_t folderEnd = packetValue.rfind('\\');
  return folderEnd == std::string_view::npos ? packetValue : packetValue.substr(folderEnd + 1);
}

PacketFile PacketFile::open(const PacketSettings& settings, const FileHandle& listFile,
                            PacketEvents events) {
  if (settings.packetFile.empty()) {
    throw RunError{ErrorNumber::BAD_FILE_NAME, Location::PACKET_OPEN};
  }
  // Locked before the size is taken, so that of two runs on a new packet only one writes the
  // identification block and their messages do not interleave.
  FileHandle file = openLocked(settings.packetFile, events.waitingForLock);
  PacketFile packet(std::move(file), std::move(events));
  if (sameFile(packet.file_, listFile, Location::PACKET_SAME_FILE)) {
    throw RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_SAME_FILE};
  }
  const std::uint64_t size = packet.size();
  if (!packet.holdsWholeMessages(size)) {
    throw RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_UNSOUND};
  }
  packet.end_ = size;
  if (size == 0) {
    packet.writeBlock(identificationBlock(packetIdOf(settings.packetId)),
                      Location::PACKET_ID_BLOCK);
  }
  return packet;
}

std::uint64_t PacketFile::size() const {
  return fileSize(file_, Location::PACKET_SIZE);
}

bool PacketFile::holdsWholeMessages(std::uint64_t size) const {
  if (size % BLOCK_SIZE != 0) return false;
  char header[BLOCK_SIZE];
  // The first block is the identification block.
  for (std::uint64_t offset = std::min<std::uint64_t>(size, BLOCK_SIZE); offset < size;) {
    if (readAt(file_, offset, header, BLOCK_SIZE, Location::PACKET_UNSOUND) != BLOCK_SIZE) {
      return false;
    }
    const std::optional<std::uint64_t> blocks = blockCount(std::string_view(header, BLOCK_SIZE));
    // A message is its header and at least one block of text, and ends inside the file.
    if (!blocks || *blocks < 2 || *blocks > (size - offset) / BLOCK_SIZE) return false;
    offset += *blocks * BLOCK_SIZE;
  }
  return true;
}

void PacketFile::beforeWriting() {
  if (writing_) return;
  writing_ = true;
  events_.firstWrite();
}

void PacketFile::writeBlock(std::string_view bytes, Location location) {
  beforeWriting();
  writeWhole(file_, end_, bytes, location);
  end_ += bytes.size();
}

char* PacketFile::messageRoom() {
  if (!writer_) {
    // A message is a header block and at least one block of text.
    constexpr std::size_t MOST_MESSAGES = MESSAGE_BATCH_BYTES / (2 * BLOCK_SIZE);
    writer_ = std::make_unique<BatchWriter>(file_, end_, MESSAGE_BATCH_BYTES, MOST_MESSAGES,
                                            [this] { beforeWriting(); });
  }
  return writer_->room(MESSAGE_ROOM_BYTES);
}

void PacketFile::messageBuilt(std::size_t size) {
  writer_->added(size);
}

void PacketFile::close() {
  if (writer_) writer_->finish();
  closeFile(file_, Location::PACKET_CLOSE);
}

std::optional<RunError> PacketFile::writeFailure() const {
  return writer_ ? writer_->writeFailure() : std::nullopt;
}

void PacketFile::writeBatchAfterFailure() {
  if (!writer_) return;
  try {
    writer_->finish();
  } catch (const RunError&) {
    // The run has failed already; its report is the only one.
  }
}

}  // namespace tolbrix
