#include "packet/packet_file.h"

#include "packet/layout.h"
#include "platform/record_batch.h"

namespace tolbrix {

std::string identificationBlock(std::string_view packetId) {
  return fixedWidth(packetId, BLOCK_SIZE);
}

PacketFile PacketFile::open(std::string_view name) {
  if (name.empty()) throw RunError{ErrorNumber::BAD_FILE_NAME, Location::PACKET_OPEN};
  return PacketFile(openForUpdate(name, Location::PACKET_OPEN));
}

std::uint64_t PacketFile::size() const {
  return fileSize(file_, Location::PACKET_SIZE);
}

void PacketFile::writeBlock(std::string_view bytes, Location location) {
  writeWhole(file_, position_, bytes, location);
  position_ += bytes.size();
}

PacketFile::~PacketFile() {
  try {
    writeGathered();
  } catch (const RunError&) {
    // The run has failed already; its report is the only one.
  }
}

void PacketFile::appendMessage(std::string_view headerBlock, std::string_view text) {
  const std::size_t size = headerBlock.size() + text.size();
  // The batch keeps the one buffer it was given: it is written before it would outgrow it.
  if (gathered_.size() + size > MESSAGE_BATCH_BYTES) writeGathered();
  if (gathered_.capacity() < MESSAGE_BATCH_BYTES) gathered_.reserve(MESSAGE_BATCH_BYTES);
  gathered_ += headerBlock;
  gathered_ += text;
  gatheredEnds_.push_back(gathered_.size());
}

void PacketFile::writeGathered() {
  if (gathered_.empty()) return;
  const std::uint64_t at = position_;
  position_ += gathered_.size();
  try {
    writeRecords(file_, at, gathered_, gatheredEnds_, Location::PACKET_MESSAGE);
  } catch (const RunError&) {
    // What did not land is given up, not tried again when the file is closed.
    gathered_.clear();
    gatheredEnds_.clear();
    throw;
  }
  gathered_.clear();
  gatheredEnds_.clear();
}

std::optional<RunError> PacketFile::close() {
  std::optional<RunError> written;
  try {
    writeGathered();
  } catch (const RunError& failure) {
    written = failure;
  }
  const std::optional<RunError> closed = closeFile(file_, Location::PACKET_CLOSE);
  return written ? written : closed;
}

PacketFile preparePacketFile(const PacketSettings& settings, const FileHandle& listFile) {
  PacketFile packet = PacketFile::open(settings.packetFile);
  // Locked before the size is taken, so that of two runs on a new packet only one writes the
  // identification block and their messages do not interleave.
  lockExclusive(packet.file(), Location::PACKET_LOCK);
  if (sameFile(packet.file(), listFile, Location::PACKET_SAME_FILE)) {
    throw RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_SAME_FILE};
  }
  const std::uint64_t size = packet.size();
  packet.seek(size);
  // A few stray bytes in front stay where they are; the block follows them.
  if (size < ID_BLOCK_LIMIT) {
    packet.writeBlock(identificationBlock(settings.packetId), Location::PACKET_ID_BLOCK);
  }
  return packet;
}

}  // namespace tolbrix
