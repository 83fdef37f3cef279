#include "packet/packet_file.h"

#include "packet/layout.h"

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

std::optional<RunError> PacketFile::close() {
  return closeFile(file_, Location::PACKET_CLOSE);
}

PacketFile preparePacketFile(const ReplySettings& settings, const FileHandle& listFile) {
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
