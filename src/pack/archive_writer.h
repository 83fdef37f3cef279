// Writes a new REP through libzip into a file that the pack has made for it: the members that
// the pack writes (the packet's message file, and HEADERS.DAT), deflated, the other members of
// the old REP copied as they are, and a comment. A member's bytes are read in pieces while
// libzip compresses them, so that a packet of any size takes the same memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/named_file.h"
#include "tool/byte_reader.h"
#include "tool/zip_archive.h"

namespace tolbrix::pack {

using tool::ZipArchive;

// Bytes of the new member: all of a reader's but its first `skip`.
struct MemberPiece {
  tool::ByteReader* bytes;
  std::uint64_t skip;
};

struct NewMember {
  std::string name;                 // "OURBBS.MSG", in code page 437 as zip names are
  std::vector<MemberPiece> pieces;  // its bytes, in this order
  // The old REP's member whose place it takes; a member that takes none comes after them all.
  std::optional<std::uint64_t> replaces;
};

struct NewArchive {
  std::vector<NewMember> members;
  const ZipArchive* old = nullptr;  // the REP it replaces, if there is one
  std::string comment;
  std::int64_t modified = 0;  // the new members' time, seconds since the epoch
};

// The bytes of the pieces, counted.
std::uint64_t memberBytes(const std::vector<MemberPiece>& pieces);

// Writes the archive into `file`; syncing it is the caller's part. Throws what a piece or the
// file throws, or std::runtime_error with the file's name when libzip cannot write the archive.
void writeArchive(const NamedFile& file, const NewArchive& archive);

}  // namespace tolbrix::pack
