// The packet message file: the identification block, then every message, appended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/packet_settings.h"
#include "platform/file_system.h"
#include "run_error.h"

namespace tolbrix {

// A file shorter than this gets the identification block; a longer one is taken as a packet.
inline constexpr std::uint64_t ID_BLOCK_LIMIT = 10;
// Whole messages are gathered up to this size and written together: a disk takes one large write
// far faster than many small ones.
inline constexpr std::size_t MESSAGE_BATCH_BYTES = std::size_t{1024} * 1024;

// The packet id filled out with blanks to one block (an id over a block keeps its first 128).
std::string identificationBlock(std::string_view packetId);

class PacketFile {
 public:
  // Opens the named file for reading and writing, creating it when it is missing; its bytes are
  // never truncated. The position is 0.
  static PacketFile open(std::string_view name);
  // Writes the messages still gathered, passing over a failure: after a failure elsewhere the
  // messages closed off before it still reach the file.
  ~PacketFile();
  PacketFile(PacketFile&&) = default;
  PacketFile& operator=(PacketFile&&) = delete;

  std::uint64_t size() const;
  void seek(std::uint64_t position) { position_ = position; }
  // Writes the bytes at the position in one go and moves past them. A write that fails or falls
  // short leaves the file as it was before it, and fails with `location`.
  void writeBlock(std::string_view bytes, Location location);
  // Appends a whole message behind everything written before. Messages are gathered and written
  // in batches; each lands whole or not at all, even when the run is killed while it is written.
  // A failed write fails the append that made it, or the close.
  void appendMessage(std::string_view headerBlock, std::string_view text);
  // Writes the messages still gathered, then closes; gives the first failure.
  std::optional<RunError> close();

  const FileHandle& file() const { return file_; }

 private:
  explicit PacketFile(FileHandle file) : file_(std::move(file)) {}
  void writeGathered();

  FileHandle file_;
  std::uint64_t position_ = 0;
  std::string gathered_;                   // whole messages not yet written
  std::vector<std::size_t> gatheredEnds_;  // where each of them ends in `gathered_`
};

// Opens the packet file of the settings, takes the lock that keeps other runs out, goes to its
// end and writes the identification block into a new or nearly empty file. A packet file that
// is the list file itself is refused: the run would read what it appends.
PacketFile preparePacketFile(const PacketSettings& settings, const FileHandle& listFile);

}  // namespace tolbrix
