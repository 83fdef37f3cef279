// The packet message file: the identification block, then every message, appended.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "packet/batch_writer.h"
#include "packet/message_text.h"
#include "packet/packet_settings.h"
#include "platform/file_system.h"
#include "platform/open_locked.h"
#include "run_error.h"

namespace tolbrix {

// Whole messages are gathered into batches of up to this size, each written in one go.
inline constexpr std::size_t MESSAGE_BATCH_BYTES = std::size_t{256} * 1024;

// The packet id filled out with blanks to one block (an id over a block keeps its first 128).
std::string identificationBlock(std::string_view packetId);
// The packet id of a /R: value: the part behind its last "\", so that a folder in front of the
// packet's name stays out of the identification block.
std::string_view packetIdOf(std::string_view packetValue);

// What the packet file tells the run as it goes.
struct PacketEvents {
  std::function<void()> waitingForLock;  // another run has held the lock for LOCK_PATIENCE
  std::function<void()> firstWrite;      // the first byte of this run is about to be written
};

// How a message reaches the file, and why the file never keeps a message in part:
//
// 1. Messages are gathered into a batch (packet/batch_writer), each built whole before it
//    counts. A batch is written when the next message might not fit in it, and when the file is
//    closed: a disk takes one large write far faster than many small ones.
// 2. A write that a fatal signal interrupts stops at a page boundary, so a run killed in the
//    middle of its own write of a batch would leave a cut-off message, which every later run
//    would extend into a broken packet. So the run never writes a batch itself: each takes one
//    route, a waited child (packet/waited_child) that shares the run's memory and writes while
//    the run waits. It starts with every signal that can be held back held back, and leaves the
//    run's process group, so that a signal to the run, to its group, by name or from a closed
//    terminal never stops it. A run killed while it waits leaves the child to finish the batch,
//    whole or cut back; a batch the run had not yet handed over is lost whole. A child killed by
//    a SIGKILL of its own is seen by the run, which cuts the file back to where the batch began
//    and fails with error 51. A run that can start no child fails without writing the batch.
// 3. The identification block is the one write the run makes itself: it is 128 bytes at the
//    start of an empty file, inside one page, so a kill leaves it whole or not there at all, and
//    a write of it that fails is cut back to the empty file. A child would guard nothing there.
// 4. The child shares the run's open file, and with it the lock that the run took: no other run
//    can append until a killed run's child is done.
// 5. A write that fails or falls short (a full disk, a file-size limit, a media fault) is cut
//    back to the end of the last message of the batch that landed whole (packet/
//    whole_messages); no later batch is written, and the failure is thrown with the location of
//    a message write.
// 6. A failure elsewhere (error 14, a read fault) leaves the batch being gathered unwritten: the
//    run's one catch writes it after the report, so every message closed off before the failure
//    still lands. A write failure of a batch before it came first, and is the one reported.
//
// So after any failure or kill the file holds its old bytes, the identification block if this
// run wrote it, and whole messages, each of them once.
class PacketFile final : public MessageOutlet {
 public:
  // Opens the packet file of the settings for reading and writing, creating it when it is
  // missing (its bytes are never truncated), takes the lock that keeps other runs out, goes to
  // its end and writes the identification block into a new or empty file. A packet file that is
  // the list file itself is refused: the run would read what it appends. So is one that does not
  // hold whole messages only: a board refuses such a packet whole, or misreads every message
  // behind the fault, those of this run included.
  static PacketFile open(const PacketSettings& settings, const FileHandle& listFile,
                         PacketEvents events);
  PacketFile(PacketFile&&) = default;
  PacketFile& operator=(PacketFile&&) = delete;
  ~PacketFile() = default;

  // Room for the next message, in the batch being gathered.
  char* messageRoom() override;
  // The message in the room is whole, and goes into the batch behind everything appended before;
  // a batch that has no room left for it is written first.
  void messageBuilt(std::size_t size) override;
  // Writes the batch, then closes the file.
  void close();
  // The failure of a batch written, if one failed: after another failure of the run, it is
  // the one to report, since it came first.
  std::optional<RunError> writeFailure() const;
  // Writes the batch that a failure elsewhere left behind, unless a batch failed. A failure of
  // this write is passed over: the run's first failure is the one it reports.
  void writeBatchAfterFailure();

 private:
  PacketFile(FileHandle file, PacketEvents events)
      : file_(std::move(file)), events_(std::move(events)) {}
  std::uint64_t size() const;
  // True when the file of `size` bytes is empty, or a whole number of blocks whose messages,
  // from the second block on, follow each other exactly to its end. Reads the header blocks
  // alone, so that a packet of any size costs one small read per message.
  bool holdsWholeMessages(std::uint64_t size) const;
  // Writes the bytes at the end in one go and moves past them. A write that fails or falls short
  // leaves the file as it was before it, and fails with `location`.
  void writeBlock(std::string_view bytes, Location location);
  void beforeWriting();

  FileHandle file_;
  PacketEvents events_;
  bool writing_ = false;                 // a byte of this run has been written, or is about to be
  std::uint64_t end_ = 0;                // where the messages begin, until the batches take over
  std::unique_ptr<BatchWriter> writer_;  // once the first message is built
};

}  // namespace tolbrix
