// Writes a batch of whole records (messages) so that the file never keeps a record in part.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/file_system.h"
#include "run_error.h"

namespace tolbrix {

// Writes `bytes` at `offset`; they are records that end at the offsets in `ends` (counted from
// the start of `bytes`, the last one equal to its size). When the write fails or falls short,
// the file is cut back to the end of the last record that landed whole and the failure is
// thrown with `location`.
//
// A buffered write that a fatal signal interrupts stops at a page boundary, so a run killed in
// the middle of a write would leave a cut-off message behind, which later runs would extend into
// a broken packet. So the write is made by a child that shares the run's memory while the run
// waits for it: when the run is killed, the child still finishes the write, or cuts it back.
void writeRecords(const FileHandle& file, std::uint64_t offset, std::string_view bytes,
                  std::span<const std::size_t> ends, Location location);

}  // namespace tolbrix
