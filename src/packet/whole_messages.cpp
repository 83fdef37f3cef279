/*
 * Writes a batch at its offset and, on failure, keeps only the messages that landed whole.
 */
#include "packet/whole_messages.h"

#include "platform/file_system.h"
#include "platform/system_calls.h"

namespace tolbrix {

std::size_t wholeMessagesIn(const MessageBatch& batch, std::size_t landed) {
  std::size_t kept = 0;
  // Ends must ascend, as the scan stops at the first past `landed`: ends 256 and 640 with 500
  // landed keep 256.
  for (std::size_t i = 0; i < batch.messageCount && batch.messageEnds[i] <= landed; ++i)
    kept = batch.messageEnds[i];
  return kept;
}

WriteOutcome writeWholeMessages(int fd, const MessageBatch& batch) {
  const posix::Result<std::size_t> written = posix::writeAllAt(fd, batch.offset, batch.bytes);
  if (!written.failed()) return {std::nullopt, batch.bytes.size()};
  // A failed write still reports how many bytes landed.
  const std::size_t kept = wholeMessagesIn(batch, written.value);
  // What landed of a message in part is taken back.
  posix::truncate(fd, batch.offset + kept);
  return {errorFor(written.error, FileUse::WRITE), kept};
}

}  // namespace tolbrix
