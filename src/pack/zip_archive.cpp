#include "pack/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "pack/pack_causes.h"
#include "pack/pack_names.h"

namespace tolbrix::pack {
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

}  // namespace

void throwZipFailure(const std::string& what, zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
  const std::string message = what + ": " + zip_error_strerror(error);
  switch (code) {
    case ZIP_ER_OPEN:  // the file could not be opened
    case ZIP_ER_READ:  // or read
    case ZIP_ER_SEEK:  // or a place in it found
    case ZIP_ER_TELL:
    case ZIP_ER_CLOSE:  // or closed
      throw std::runtime_error(message);
    default:  // the archive itself: no zip, damaged, a CRC that does not match, encrypted
      throw PackStopped(PackCause::REP_UNUSABLE, message);
  }
}

ZipArchive::ZipArchive(NamedFile file) : name_(file.name()) {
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
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  if (name == nullptr) throwZipFailure("cannot read " + name_, zip_get_error(archive_.get()));
  return name;
}

std::uint64_t ZipArchive::memberLike(const std::string& entry) const {
  const std::optional<std::uint64_t> found = findMemberLike(entry);
  if (!found) throw PackStopped(PackCause::REP_UNUSABLE, name_ + " holds no " + entry);
  return *found;
}

std::optional<std::uint64_t> ZipArchive::findMemberLike(const std::string& entry) const {
  const std::string wanted = upperCased(entry);
  std::optional<std::uint64_t> found;
  for (std::uint64_t index = 0; index < memberCount(); ++index) {
    if (upperCased(memberName(index)) != wanted) continue;
    if (found)
      throw PackStopped(PackCause::REP_UNUSABLE, name_ + " holds " + entry + " more than once");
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
    throw PackStopped(PackCause::REP_UNUSABLE,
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
    throw PackStopped(PackCause::REP_UNUSABLE, what_ + " ends after " + std::to_string(next_) +
                                                   " of its " + std::to_string(size_) + " bytes");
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
    throw PackStopped(PackCause::REP_UNUSABLE, what_ + " holds more than the " +
                                                   std::to_string(size_) +
                                                   " bytes its archive gives for it");
}

void ZipMemberReader::rewind() {
  file_.reset();
  next_ = 0;
}

}  // namespace tolbrix::pack
