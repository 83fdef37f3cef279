// A zip archive read through libzip: the REP that a pack extends or a checker lists, and the
// QWK packet of a hub. Its members are read in pieces, so that a member of any size takes the
// same memory.
#pragma once

#include <zip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/named_file.h"
#include "tool/byte_reader.h"

namespace tolbrix::tool {

// The most members that a REP may hold. A reply packet of one board holds its message file and a
// few others, and boards import no more (Synchronet no more than this); libzip keeps some 0.9 KB
// for each member of an archive that it opens, so that the bound is a bound on the memory too.
inline constexpr std::uint64_t MAX_REP_MEMBERS = 1000;
// A hub's QWK packet holds an index file for each conference beside its messages, bulletins and
// lists of new files: more than a REP, still a few megabytes of libzip's directory at most.
inline constexpr std::uint64_t MAX_QWK_MEMBERS = 20'000;

// An archive that cannot be used as it is: no zip archive, a damaged one, one that holds too
// many members or not the member asked for. What is wrong is said in the text.
class ArchiveRefused : public std::runtime_error {
 public:
  enum class Why { UNUSABLE, TOO_MANY_MEMBERS };
  ArchiveRefused(Why why, const std::string& what) : std::runtime_error(what), why_(why) {}
  Why why() const { return why_; }

 private:
  Why why_;
};

// The number of members that the end records of a zip archive of `size` bytes give, zip64 ones
// included: the most that any of them gives, since any might be the one that libzip takes.
// Nothing when the file has no end record, which is no zip archive. `readAt` reads the bytes at
// an offset, and gives fewer only at the file's end.
std::optional<std::uint64_t> membersOfArchive(
    std::uint64_t size,
    const std::function<std::size_t(std::uint64_t, char*, std::size_t)>& readAt);

class ZipArchive {
 public:
  // Reads the archive's directory from the open file, which it takes over. Throws
  // ArchiveRefused when the file is no zip archive or a damaged one, or gives more than
  // `maxMembers` members (counted before libzip reads the directory; `kind` names what holds no
  // more, "a reply packet of one board"), std::runtime_error when it cannot be read.
  explicit ZipArchive(NamedFile file, std::uint64_t maxMembers = MAX_REP_MEMBERS,
                      std::string_view kind = "a reply packet of one board");

  zip_t* get() const { return archive_.get(); }
  const std::string& name() const { return name_; }
  // The file as it was read: a commit that finds another one in its place knows it changed.
  const FileStamp& stamp() const { return stamp_; }
  std::uint64_t memberCount() const;
  // The member's name as UTF-8, for messages: a name that the archive does not mark as UTF-8 is
  // code page 437, as zip has it, and control bytes are shown as their glyphs.
  std::string memberName(std::uint64_t index) const;
  // The member's name as the archive holds it, and whether that is code page 437, so that a copy
  // of the member keeps it as it was.
  struct StoredName {
    std::string bytes;
    bool cp437 = false;  // false for a name that the archive marks as UTF-8, or plain ASCII
  };
  StoredName storedName(std::uint64_t index) const;
  // The index of the one member named `entry` (code page 437) but for letter case, with no
  // folder part; throws ArchiveRefused when there is none or more than one.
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
  FileStamp stamp_;
};

// Throws what a failure of libzip means for an archive that is read: std::runtime_error when
// the file system failed, ArchiveRefused when the archive is damaged or not readable by design
// (encrypted, compressed in a way libzip does not know).
[[noreturn]] void throwZipFailure(const std::string& what, zip_error_t* error);

// The bytes of one member. Every byte is checked against the member's CRC: a reader that gives
// the last byte has read to the member's end.
class ZipMemberReader final : public ByteReader {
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

}  // namespace tolbrix::tool
