// A batch of whole messages written in one go, or cut back to the last of them that landed
// whole: what the waited child does with each batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "run_error.h"

namespace tolbrix {

struct MessageBatch {
  std::uint64_t offset;  // where it lands in the file
  std::string_view bytes;
  // Where each message ends, counted from the start of the bytes; the last is their size.
  const std::size_t* messageEnds;
  std::size_t messageCount;
};

struct WriteOutcome {
  std::optional<ErrorNumber> failure;
  std::size_t kept;  // the bytes that stay: all, or those of the messages that landed whole
};

// Writes the batch at its offset. When a write fails or falls short, the file is cut back to
// the end of the last message that landed whole. Makes system calls only and never throws, so
// that a child that shares the run's memory may run it.
WriteOutcome writeWholeMessages(int fd, const MessageBatch& batch);

// Of the batch, the bytes of the messages that lie whole in the first `landed`.
std::size_t wholeMessagesIn(const MessageBatch& batch, std::size_t landed);

}  // namespace tolbrix
