// What a REP's zip comment says about the pack that wrote it: the staging file it packed and a
// digest of that file's bytes. A pack that was killed after it had put the new REP in place,
// but before it removed its staging file, leaves both behind; the next pack reads this record
// to tell that the staged messages are in the REP already and must not go in a second time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolbrix::pack {

struct StagingRecord {
  std::string entry;   // the staging file's name in the folder
  std::string sha256;  // of all its bytes, 64 lower-case hex digits
};

// "tolbrix-pack staged <entry> sha256 <digest>".
std::string commentFor(const StagingRecord& record);
// The record of a comment that commentFor wrote; nothing for any other comment.
std::optional<StagingRecord> recordIn(std::string_view comment);

}  // namespace tolbrix::pack
