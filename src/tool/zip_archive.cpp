#include "tool/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/cp437.h"

namespace tolbrix::tool {
namespace {

// Frees the error that it was made for when it goes.
class ZipError {
 public:
  explicit ZipError(int code) { zip_error_init_with_code(&error_, code); }
  ~ZipError() { zip_error_fini(&error_); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  zip_error_t* get() { return &error_; }

 private:
  zip_error_t error_;
};

// The records at the end of a zip archive, as the format lays them out.
constexpr std::string_view END_SIGNATURE = "PK\x05\x06";
constexpr std::size_t END_BYTES = 22;  // without the comment
constexpr std::size_t LONGEST_COMMENT = 0xFFFF;
constexpr std::string_view ZIP64_LOCATOR_SIGNATURE = "PK\x06\x07";
constexpr std::size_t ZIP64_LOCATOR_BYTES = 20;
constexpr std::string_view ZIP64_END_SIGNATURE = "PK\x06\x06";
constexpr std::size_t ZIP64_END_BYTES = 56;

// A number of `bytes` bytes at `at`, low byte first.
std::uint64_t littleEndian(std::string_view record, std::size_t at, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(record[at + i]);
  return value;
}

// The members that a zip64 end record gives, when the locator in front of the end record at
// `end` of the tail leads to one.
std::optional<std::uint64_t> zip64Members(
    std::string_view tail, std::size_t end, std::uint64_t archiveSize,
    const std::function<std::size_t(std::uint64_t, char*, std::size_t)>& readAt) {
  if (end < ZIP64_LOCATOR_BYTES) return std::nullopt;
  const std::string_view locator = tail.substr(end - ZIP64_LOCATOR_BYTES, ZIP64_LOCATOR_BYTES);
  if (!locator.starts_with(ZIP64_LOCATOR_SIGNATURE)) return std::nullopt;
  const std::uint64_t at = littleEndian(locator, 8, 8);
  if (at > archiveSize || archiveSize - at < ZIP64_END_BYTES) return std::nullopt;
  std::string record(ZIP64_END_BYTES, '\0');
  if (readAt(at, record.data(), record.size()) != record.size() ||
      !std::string_view(record).starts_with(ZIP64_END_SIGNATURE)) {
    return std::nullopt;
  }
  return std::max(littleEndian(record, 24, 8), littleEndian(record, 32, 8));
}

}  // namespace

std::optional<std::uint64_t> membersOfArchive(
    std::uint64_t size,
    const std::function<std::size_t(std::uint64_t, char*, std::size_t)>& readAt) {
  // The end record stands in the last bytes, behind it only its comment.
  const auto tailBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, END_BYTES + LONGEST_COMMENT));
  std::string tail(tailBytes, '\0');
  tail.resize(readAt(size - tailBytes, tail.data(), tail.size()));
  std::optional<std::uint64_t> most;
  for (std::size_t end = tail.rfind(END_SIGNATURE); end != std::string::npos;
       end = end == 0 ? std::string::npos : tail.rfind(END_SIGNATURE, end - 1)) {
    if (tail.size() - end < END_BYTES) continue;
    const std::string_view record = std::string_view(tail).substr(end, END_BYTES);
    // A zip64 locator in front sends libzip to the zip64 end record, which holds the numbers
    // that do not fit here; without one the numbers here are all there is.
    const std::optional<std::uint64_t> wide = zip64Members(tail, end, size, readAt);
    const std::uint64_t members =
        wide ? *wide : std::max(littleEndian(record, 8, 2), littleEndian(record, 10, 2));
    most = std::max(most.value_or(0), members);
  }
  return most;
}

void throwZipFailure(const std::string& what, zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  // zlib out of memory is the machine's failure, as libzip's own is; its other errors are data
  // that does not inflate.
  if (code == ZIP_ER_MEMORY || (code == ZIP_ER_ZLIB && zip_error_code_system(error) == Z_MEM_ERROR))
    throw std::bad_alloc();
  const std::string message = what + ": " + zip_error_strerror(error);
  switch (code) {
    case ZIP_ER_OPEN:  // the file could not be opened
    case ZIP_ER_READ:  // or read
    case ZIP_ER_SEEK:  // or a place in it found
    case ZIP_ER_TELL:
    case ZIP_ER_CLOSE:  // or closed
      throw std::runtime_error(message);
    default:  // the archive itself: no zip, damaged, a CRC that does not match, encrypted
      throw ArchiveRefused(ArchiveRefused::Why::UNUSABLE, message);
  }
}

ZipArchive::ZipArchive(NamedFile file, std::uint64_t maxMembers, std::string_view kind)
    : name_(file.name()), stamp_(file.stamp()) {
  // Counted before libzip reads the directory, for which it takes memory for every member.
  const std::optional<std::uint64_t> members =
      membersOfArchive(file.size(), [&file](std::uint64_t offset, char* buffer, std::size_t count) {
        return file.readFully(offset, buffer, count);
      });
  if (members && *members > maxMembers) {
    throw ArchiveRefused(ArchiveRefused::Why::TOO_MANY_MEMBERS,
                         name_ + " holds " + std::to_string(*members) + " members, more than the " +
                             std::to_string(maxMembers) + " that " + std::string(kind) + " holds");
  }
  int code = 0;
  // Checked for consistency on opening, so that a damaged directory is found before anything
  // is written. libzip reads the file through a copy of the descriptor and closes the one it
  // was given once it has the archive.
  zip_t* archive = zip_fdopen(file.handle().fd(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    ZipError error(code);
    throwZipFailure("cannot read " + name_ + " as a zip archive", error.get());
  }
  file.handle().release();
  archive_.reset(archive);
}

std::uint64_t ZipArchive::memberCount() const {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string ZipArchive::memberName(std::uint64_t index) const {
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_STRICT);
  if (name == nullptr) throwZipFailure("cannot read " + name_, zip_get_error(archive_.get()));
  return name;
}

ZipArchive::StoredName ZipArchive::storedName(std::uint64_t index) const {
  const char* raw = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) throwZipFailure("cannot read " + name_, zip_get_error(archive_.get()));
  StoredName stored{raw};
  // libzip gives a name of code page 437 as UTF-8, which reads otherwise unless it is plain
  // ASCII; a name marked as UTF-8 it gives as it stands.
  stored.cp437 = memberName(index) != stored.bytes;
  return stored;
}

std::uint64_t ZipArchive::memberLike(const std::string& entry) const {
  const std::optional<std::uint64_t> found = findMemberLike(entry);
  if (!found)
    throw ArchiveRefused(ArchiveRefused::Why::UNUSABLE, name_ + " holds no " + cp437ToUtf8(entry));
  return *found;
}

std::optional<std::uint64_t> ZipArchive::findMemberLike(const std::string& entry) const {
  const std::string wanted = upperCaseCp437(entry);
  std::optional<std::uint64_t> found;
  for (std::uint64_t index = 0; index < memberCount(); ++index) {
    const StoredName stored = storedName(index);
    const std::optional<std::string> cp437 = stored.cp437 ? stored.bytes : cp437Name(stored.bytes);
    if (!cp437 || upperCaseCp437(*cp437) != wanted) continue;
    if (found) {
      throw ArchiveRefused(ArchiveRefused::Why::UNUSABLE,
                           name_ + " holds " + cp437ToUtf8(entry) + " more than once");
    }
    found = index;
  }
  return found;
}

std::uint64_t ZipArchive::memberSize(std::uint64_t index) const {
  zip_stat_t status;
  zip_stat_init(&status);
  if (zip_stat_index(archive_.get(), index, 0, &status) != 0) {
    throwZipFailure("cannot read " + name_, zip_get_error(archive_.get()));
  }
  if ((status.valid & ZIP_STAT_SIZE) == 0) {
    throw ArchiveRefused(ArchiveRefused::Why::UNUSABLE,
                         name_ + " does not give the size of " + memberName(index));
  }
  return status.size;
}

std::string ZipArchive::comment() const {
  int length = 0;
  const char* comment = zip_get_archive_comment(archive_.get(), &length, ZIP_FL_ENC_RAW);
  if (comment == nullptr || length <= 0) return "";
  return {comment, static_cast<std::size_t>(length)};
}

ZipMemberReader::ZipMemberReader(const ZipArchive& archive, std::uint64_t index)
    : archive_(archive),
      index_(index),
      what_(archive.memberName(index) + " in " + archive.name()),
      size_(archive.memberSize(index)) {}

std::size_t ZipMemberReader::read(char* buffer, std::size_t count) {
  if (next_ == size_ || count == 0) return 0;
  if (!file_) {
    file_.reset(zip_fopen_index(archive_.get(), index_, 0));
    if (!file_) throwZipFailure("cannot read " + what_, zip_get_error(archive_.get()));
  }
  const auto want = std::min<std::uint64_t>(count, size_ - next_);
  const zip_int64_t got = zip_fread(file_.get(), buffer, want);
  if (got < 0) throwZipFailure("cannot read " + what_, zip_file_get_error(file_.get()));
  if (got == 0) {
    throw ArchiveRefused(ArchiveRefused::Why::UNUSABLE, what_ + " ends after " +
                                                            std::to_string(next_) + " of its " +
                                                            std::to_string(size_) + " bytes");
  }
  next_ += static_cast<std::uint64_t>(got);
  if (next_ == size_) confirmEnd();
  return static_cast<std::size_t>(got);
}

// libzip compares the CRC when a read finds the end, and a reader that stops at the last byte
// would never find it.
void ZipMemberReader::confirmEnd() {
  char beyond = 0;
  const zip_int64_t got = zip_fread(file_.get(), &beyond, 1);
  if (got < 0) throwZipFailure("cannot read " + what_, zip_file_get_error(file_.get()));
  if (got > 0)
    throw ArchiveRefused(ArchiveRefused::Why::UNUSABLE, what_ + " holds more than the " +
                                                            std::to_string(size_) +
                                                            " bytes its archive gives for it");
}

void ZipMemberReader::rewind() {
  file_.reset();
  next_ = 0;
}

}  // namespace tolbrix::tool
