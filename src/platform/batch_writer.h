// Writes a batch of whole messages from a child process that outlives a kill of the run.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/file_system.h"

namespace tolbrix {

// Writes the batch at `offset` with writeOrCutBack, from a vfork child that shares the run's
// memory and its open file while the run waits for it. Gives what stayed in the file; a writer
// that was stopped from outside is a failure of its own.
WriteOutcome writeBatch(const FileHandle& file, std::uint64_t offset, std::string_view batch,
                        std::span<const std::size_t> messageEnds);

}  // namespace tolbrix
