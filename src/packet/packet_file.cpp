#include "packet/packet_file.h"

#include <algorithm>
#include <optional>

#include "packet/layout.h"
#include "platform/batch_writer.h"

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

// How often a run opens and locks the packet file when the name no longer led to the file that it
// had locked: each time another run removed or replaced it while this one waited.
constexpr int PACKET_OPEN_TRIES = 8;

// Opens the packet file and takes its lock. Another run that held the lock meanwhile may have
// moved the file away or removed it (as a run that packs it does): the name is looked up again
// under the lock, and a file that it no longer leads to is given up for the one it leads to now,
// so that no message goes into a file that is gone.
FileHandle openLocked(const std::string& name, const std::function<void()>& waitingForLock) {
  bool told = false;
  const std::function<void()> tellOnce = [&] {
    if (!told) waitingForLock();
    told = true;
  };
  for (int tries = 1;; ++tries) {
    FileHandle file = openForUpdate(name, Location::PACKET_OPEN, Location::PACKET_FILE_KIND);
    lockExclusive(file, Location::PACKET_LOCK, LOCK_PATIENCE, tellOnce);
    if (nameLeadsTo(name, file, Location::PACKET_REPLACED)) return file;
    if (tries == PACKET_OPEN_TRIES) {
      throw RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_REPLACED};
    }
  }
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
  packet.seek(size);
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
  beforeWriting();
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
