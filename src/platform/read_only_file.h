// Files that are only ever read, opened so that opening them can neither hang nor steer a
// device: a FIFO does not wait for a writer, a terminal does not become the controlling one.
// Each call throws std::system_error with the errno of a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace tolbrix {

enum class FileKind { REGULAR, FOLDER, OTHER };

// What the name leads to, symbolic links followed, found without opening it.
FileKind kindOfFile(const std::string& name);

FileHandle openReadOnly(const std::string& name);
FileKind kindOfFile(const FileHandle& file);
std::uint64_t sizeOfFile(const FileHandle& file);

// Waits for a shared lock: any number of readers hold it together, and it keeps out a run that
// appends under the exclusive lock until the last reader has let go.
void lockShared(const FileHandle& file);

// Reads up to `count` bytes at `offset`; 0 only at the end of the file.
std::size_t readSomeAt(const FileHandle& file, std::uint64_t offset, char* buffer,
                       std::size_t count);

}  // namespace tolbrix
