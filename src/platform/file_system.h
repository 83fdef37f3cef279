// The files of a run of tolbrix: opening, reading, appending and closing, each failure thrown as
// a RunError with the error number that its errno sorts into and the location of the operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "run_error.h"

namespace tolbrix {

// What a failing call was doing; the same errno can mean different things for each.
enum class FileUse { OPEN_LIST, OPEN_PACKET, READ, WRITE, OTHER };

ErrorNumber errorFor(int error, FileUse use);

// The entry among a folder's `entries` that is `name` but for letter case, compared as the
// programs compare names (see caseBlind); the first in byte order when several are; nothing
// when none is.
std::optional<std::string> sameButForCase(const std::vector<std::string>& entries,
                                          std::string_view name);

// The name as the file system takes it: the code page 437 bytes as UTF-8, "\" as a folder
// separator, and each part matched to an existing entry without regard to letter case when no
// entry has the exact name (DOS names are upper-cased; files on Linux seldom are). A folder
// whose entries cannot be read fails as `use` at `location`: it may hold the name in another
// letter case.
std::string nativeFileName(std::string_view cp437Name, FileUse use, Location location);

FileHandle openForReading(std::string_view cp437Name, Location location);
// Opens a regular file for reading and writing without truncating; a missing file is created
// empty, with the name as written. Any other kind of file (a device, a FIFO, a socket), links
// followed, fails with PATH_ACCESS at `notRegular`: it is looked at before the open, and again
// after it in case it was put there meanwhile, and the open neither waits nor takes a
// terminal. A folder fails the open itself.
FileHandle openForUpdate(std::string_view cp437Name, Location location, Location notRegular);

// Waits for an exclusive lock, so that two runs on one packet take turns. When another holds it
// for longer than `patience`, calls `waitingLong` once and goes on waiting.
void lockExclusive(const FileHandle& file, Location location, std::chrono::milliseconds patience,
                   const std::function<void()>& waitingLong);
// True when the name, links followed, still leads to the open file; false when it leads to
// another file or to none.
bool nameLeadsTo(std::string_view cp437Name, const FileHandle& file, Location location);
std::uint64_t fileSize(const FileHandle& file, Location location);
// The size of a regular file; nothing for a pipe, a terminal or a device, which have none.
std::optional<std::uint64_t> regularFileSize(const FileHandle& file, Location location);
// True when both are the same file, whatever names and links led to it.
bool sameFile(const FileHandle& a, const FileHandle& b, Location location);

// Reads up to `count` bytes; 0 only at the end of the file.
std::size_t readSome(const FileHandle& file, char* buffer, std::size_t count, Location location);
// Puts the file's position at `offset`, so that readSome reads on from there.
void readFrom(const FileHandle& file, std::uint64_t offset, Location location);
// Reads `count` bytes at `offset`, fewer only where the file ends; the file position stays.
std::size_t readAt(const FileHandle& file, std::uint64_t offset, char* buffer, std::size_t count,
                   Location location);

// Writes all the bytes at `offset`, or none: when a write fails or falls short the file is cut
// back to `offset` before the failure is thrown, so that no partial block is left behind.
void writeWhole(const FileHandle& file, std::uint64_t offset, std::string_view bytes,
                Location location);

// Closes the file, once: after a failure too the descriptor is gone.
void closeFile(FileHandle& file, Location location);

}  // namespace tolbrix
