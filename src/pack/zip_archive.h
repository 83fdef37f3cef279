// A zip archive read through libzip: the REP that a pack extends. Its members are read in
// pieces, so that a member of any size takes the same memory.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/named_file.h"
#include "tool/byte_reader.h"

namespace tolbrix::pack {

class ZipArchive {
 public:
  // Reads the archive's directory from the open file, which it takes over. Throws PackStopped
  // when the file is no zip archive or a damaged one, std::runtime_error when it cannot be read.
  explicit ZipArchive(NamedFile file);

  zip_t* get() const { return archive_.get(); }
  const std::string& name() const { return name_; }
  std::uint64_t memberCount() const;
  // The member's name as the archive holds it.
  std::string memberName(std::uint64_t index) const;
  // The index of the one member named `entry` but for letter case, with no folder part; throws
  // PackStopped when there is none or more than one.
  std::uint64_t memberLike(const std::string& entry) const;
  // The same, or nothing when there is none.
  std::optional<std::uint64_t> findMemberLike(const std::string& entry) const;
  std::uint64_t memberSize(std::uint64_t index) const;
  std::string comment() const;

 private:
  struct Discard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
  };
  std::unique_ptr<zip_t, Discard> archive_;
  std::string name_;
};

// Throws what a failure of libzip means for an archive that is read: std::runtime_error when
// the file system failed, PackStopped when the archive is damaged or not readable by design
// (encrypted, compressed in a way libzip does not know).
[[noreturn]] void throwZipFailure(const std::string& what, zip_error_t* error);

// The bytes of one member. Every byte is checked against the member's CRC: a reader that gives
// the last byte has read to the member's end.
class ZipMemberReader final : public tool::ByteReader {
 public:
  ZipMemberReader(const ZipArchive& archive, std::uint64_t index);

  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t count) override;
  void rewind() override;

 private:
  struct Close {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
  };
  void confirmEnd();

  const ZipArchive& archive_;
  std::uint64_t index_;
  std::string what_;  // "OURBBS.MSG in OURBBS.REP"
  std::uint64_t size_;
  std::unique_ptr<zip_file_t, Close> file_;
  std::uint64_t next_ = 0;
};

}  // namespace tolbrix::pack
