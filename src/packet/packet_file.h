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
// A list file up to this long makes a few batches, each of which a waited child writes: a
// writer beside the run would cost more to start than it saves.
inline constexpr std::uint64_t WAITED_CHILD_LIST_BYTES = 4 * MESSAGE_BATCH_BYTES;

// The writers of a run on a list file of the given length, or of one without (a pipe).
Writers writersFor(std::optional<std::uint64_t> listBytes);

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
//    counts. A batch is handed over to be written when the next message might not fit in it,
//    and when the file is closed: a disk takes one large write far faster than many small ones.
// 2. A write that a fatal signal interrupts stops at a page boundary, so a run killed in the
//    middle of its own write would leave a cut-off message, which every later run would extend
//    into a broken packet. So the run never writes a batch itself: another process does, one of
//    two kinds, chosen from the list file's length when the packet is opened.
//    - A run of a few batches (a list file of up to WAITED_CHILD_LIST_BYTES) has each batch
//      written by a waited child (packet/waited_child), which shares the run's memory and
//      writes while the run waits: a process beside the run would cost more to start than it
//      saves.
//    - A larger run, or one whose list file has no length (a pipe), has a writer beside it
//      (packet/writer_process), forked at its first hand-over, which writes each batch from
//      memory that both share while the run gathers the next. The only batch of a run that
//      hands over no other is written by a waited child. A writer that cannot be started leaves
//      each batch to a waited child.
//    Either starts with every signal that can be held back held back, and leaves the run's
//    process group, so that a signal to the run, to its group, by name or from a closed
//    terminal never stops it. A killed run's writer goes on: it writes every batch it was
//    handed, each whole or cut back, and then ends; a batch the run had not yet handed over is
//    lost whole. A writer or child killed by a SIGKILL of its own is seen by the run, which cuts
//    the file back to where its unfinished batch began and fails with error 51. A run that can
//    start no process to write a batch fails without writing it.
// 3. Both share the run's open file, and with it the lock that the run took: no other run can
//    append until a killed run's writer or child is done. The writer keeps nothing else of the
//    run's open.
// 4. A write that fails or falls short (a full disk, a file-size limit, a media fault) is cut
//    back to the end of the last message of the batch that landed whole (packet/
//    whole_messages); no later batch is written, and the failure is thrown with the location of
//    a message write.
// 5. A failure elsewhere (error 14, a read fault) leaves the batch being gathered unwritten: the
//    run's one catch writes it after the report, so every message closed off before the failure
//    still lands. A write failure of a batch handed over before it came first, and is the one
//    reported.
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
  // behind the fault, those of this run included. Its batches are written by `writers`.
  static PacketFile open(const PacketSettings& settings, const FileHandle& listFile,
                         PacketEvents events, Writers writers = Writers::WRITER_BESIDE);
  PacketFile(PacketFile&&) = default;
  PacketFile& operator=(PacketFile&&) = delete;
  ~PacketFile() = default;

  // Room for the next message, in the batch being gathered.
  char* messageRoom() override;
  // The message in the room is whole, and goes into the batch behind everything appended before;
  // a batch that has no room left for it is handed over to be written first.
  void messageBuilt(std::size_t size) override;
  // Writes the batch, waits until every batch is written, then closes the file.
  void close();
  // Waits until every batch handed over is written, so that a write that failed is known.
  void settle();
  // The failure of a batch handed over, if one failed: after another failure of the run, it is
  // the one to report, since it came first.
  std::optional<RunError> writeFailure() const;
  // Writes the batch that a failure elsewhere left behind, unless a batch failed. A failure of
  // this write is passed over: the run's first failure is the one it reports.
  void writeBatchAfterFailure();

 private:
  PacketFile(FileHandle file, PacketEvents events, Writers writers)
      : file_(std::move(file)), events_(std::move(events)), writers_(writers) {}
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
  Writers writers_;
  bool writing_ = false;                 // a byte of this run has been written, or is about to be
  std::uint64_t end_ = 0;                // where the messages begin, until the writer takes over
  std::unique_ptr<BatchWriter> writer_;  // once the first message is built
};

}  // namespace tolbrix
