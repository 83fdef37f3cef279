// The entries of a folder and the few changes to them that a crash must not cut in half: a
// file made anew under a name that nothing else uses, a rename, a removal, and the syncs that
// make each of them last. Each call throws std::system_error with the errno of a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tolbrix {

// What a name is, the name itself, symbolic links not followed.
enum class EntryKind { MISSING, REGULAR, FOLDER, LINK, OTHER };
EntryKind kindOfEntry(const std::string& name);

// The names in the folder, "." and ".." left out, in no given order.
std::vector<std::string> folderEntries(const std::string& folder);

FileHandle openFolder(const std::string& name);

// Waits until no other process holds a lock on the file, then holds it alone.
void waitForExclusiveLock(const FileHandle& file);

// True while the name leads to the open file, whatever links lead there: false once the file
// has been renamed, removed or replaced, or when the name leads nowhere.
bool nameLeadsTo(const std::string& name, const FileHandle& file);

// A new, empty file for reading and writing; fails with EEXIST when the name is taken, a
// symbolic link included.
FileHandle createNewFile(const std::string& name);

// Writes all the bytes at `offset`.
void writeAllAt(const FileHandle& file, std::uint64_t offset, std::string_view bytes);

// Writes the file's data, or the folder's entries, to the disk before it returns.
void syncToDisk(const FileHandle& file);

// Renames `from` to `to`, and fails with EEXIST rather than replace what `to` names.
void renameWithoutReplacing(const std::string& from, const std::string& to);
// Renames `from` to `to` in one step, replacing what `to` named: a reader finds the old file or
// the new one there, never neither.
void renameReplacing(const std::string& from, const std::string& to);

void removeEntry(const std::string& name);

}  // namespace tolbrix
