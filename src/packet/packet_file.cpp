#include "packet/packet_file.h"

#include "packet/layout.h"
#include "platform/batch_writer.h"

namespace tolbrix {

std::string identificationBlock(std::string_view packetId) {
  return fixedWidth(packetId, BLOCK_SIZE);
}

PacketFile PacketFile::open(const PacketSettings& settings, const FileHandle& listFile) {
  if (settings.packetFile.empty()) {
    throw RunError{ErrorNumber::BAD_FILE_NAME, Location::PACKET_OPEN};
  }
  PacketFile packet(
      openForUpdate(settings.packetFile, Location::PACKET_OPEN, Location::PACKET_FILE_KIND));
  // Locked before the size is taken, so that of two runs on a new packet only one writes the
  // identification block and their messages do not interleave.
  lockExclusive(packet.file_, Location::PACKET_LOCK);
  if (sameFile(packet.file_, listFile, Location::PACKET_SAME_FILE)) {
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

std::uint64_t PacketFile::size() const {
  return fileSize(file_, Location::PACKET_SIZE);
}

void PacketFile::writeBlock(std::string_view bytes, Location location) {
  writeWhole(file_, position_, bytes, location);
  position_ += bytes.size();
}

void PacketFile::appendMessage(std::string_view headerBlock, std::string_view text) {
  const std::size_t size = headerBlock.size() + text.size();
  // The batch keeps the one buffer it was given: it is written before it would outgrow it.
  if (batch_.size() + size > MESSAGE_BATCH_BYTES) writeBatch();
  if (batch_.capacity() < MESSAGE_BATCH_BYTES) batch_.reserve(MESSAGE_BATCH_BYTES);
  batch_ += headerBlock;
  batch_ += text;
  batchEnds_.push_back(batch_.size());
}

void PacketFile::writeBatch() {
  if (batch_.empty()) return;
  const WriteOutcome outcome = tolbrix::writeBatch(file_, position_, batch_, batchEnds_);
  position_ += outcome.kept;
  // What did not land is given up, not tried again after the failure.
  batch_.clear();
  batchEnds_.clear();
  if (outcome.failure) throw RunError{*outcome.failure, Location::PACKET_MESSAGE};
}

void PacketFile::close() {
  writeBatch();
  closeFile(file_, Location::PACKET_CLOSE);
}

void PacketFile::writeBatchAfterFailure() {
  try {
    writeBatch();
  } catch (const RunError&) {
    // The run has failed already; its report is the only one.
  }
}

}  // namespace tolbrix
