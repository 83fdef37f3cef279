// Zip archives for the tests, written with libzip straight from bytes in memory, and read back
// whole through the pack's own reader.
#pragma once

#include <fcntl.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/named_file.h"
#include "tool/zip_archive.h"

namespace tolbrix::pack {

using tool::ZipArchive;
using tool::ZipMemberReader;

// The bytes may hold NULs, as their size is passed along; the name goes to libzip as a C string
// and ends at its first NUL.
struct ZipMember {
  std::string name;
  std::string bytes;
};

enum class Compression { STORED, DEFLATED };

// A failed ASSERT returns from this function alone, which must therefore be void: the caller's
// test goes on unless it checks for the failure.
inline void writeZip(const std::filesystem::path& file, const std::vector<ZipMember>& members,
                     Compression compression = Compression::DEFLATED,
                     const std::string& comment = "") {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const ZipMember& member : members) {
    // The 0 leaves the bytes with the caller. libzip reads them only in zip_close, so the members
    // must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
    // Without ZIP_FL_OVERWRITE a name given twice yields -1 and ends the writing here.
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, 0);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             compression == Compression::STORED ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (!comment.empty()) {
    zip_set_archive_comment(archive, comment.c_str(), static_cast<zip_uint16_t>(comment.size()));
  }
  // Only now is the archive written to disk.
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

inline ZipArchive openZip(const std::filesystem::path& file) {
  return ZipArchive(NamedFile::openToRead(file.string()));
}

// Every byte of the member, through the reader.
inline std::string memberBytes(const ZipArchive& archive, std::uint64_t index) {
  ZipMemberReader reader(archive, index);
  std::string bytes;
  char buffer[4096];
  // A read may fill just part of the buffer, so only `got` bytes are appended; 0 ends the loop.
  for (std::size_t got; (got = reader.read(buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, got);
  return bytes;
}

}  // namespace tolbrix::pack
