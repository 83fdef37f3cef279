#include "pack/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace tolbrix::pack {
namespace {

// No exception may pass through libzip: each callback catches what it meets, keeps it for the
// caller of zip_close and tells libzip that the command failed.
class CallbackFailure {
 public:
  CallbackFailure() { zip_error_init(&error_); }
  ~CallbackFailure() { zip_error_fini(&error_); }
  CallbackFailure(const CallbackFailure&) = delete;
  CallbackFailure& operator=(const CallbackFailure&) = delete;

  zip_int64_t fail(int code, int systemError = 0) {
    zip_error_set(&error_, code, systemError);
    return -1;
  }
  zip_int64_t keep(const std::exception_ptr& caught, int code) {
    if (!kept_) kept_ = caught;
    return fail(code, EIO);
  }
  zip_int64_t errorData(void* data, zip_uint64_t length) {
    return zip_error_to_data(&error_, data, length);
  }
  void rethrow() const {
    if (kept_) std::rethrow_exception(kept_);
  }

  // Runs the command; what it throws is kept, and libzip is told that it failed with
  // `otherwise`, or with ZIP_ER_MEMORY when memory ran out.
  template <typename Command>
  zip_int64_t guard(int otherwise, Command&& command) {
    try {
      return command();
    } catch (const std::bad_alloc&) {
      return keep(std::current_exception(), ZIP_ER_MEMORY);
    } catch (...) {
      return keep(std::current_exception(), otherwise);
    }
  }

 private:
  zip_error_t error_;
  std::exception_ptr kept_;
};

// A source of libzip's: it answers libzip's commands, and keeps what they throw for the caller
// of zip_close, telling libzip that the command failed with `failureCode`.
class Source {
 public:
  zip_int64_t command(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    if (command == ZIP_SOURCE_SUPPORTS) return supported_;
    if (command == ZIP_SOURCE_ERROR) return failure_.errorData(data, length);
    return failure_.guard(failureCode_, [&] { return run(data, length, command); });
  }
  const CallbackFailure& failure() const { return failure_; }

 protected:
  Source(zip_int64_t supported, int failureCode)
      : supported_(supported), failureCode_(failureCode) {}
  ~Source() = default;
  virtual zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) = 0;
  // libzip's commands grow from version to version, and a source need not know them all: one
  // that it does not know, it does not support, as ZIP_SOURCE_SUPPORTS told libzip.
  zip_int64_t unsupported() { return failure_.fail(ZIP_ER_OPNOTSUPP); }

  CallbackFailure failure_;

 private:
  zip_int64_t supported_;  // the commands that it answers
  int failureCode_;
};

// The new archive itself, written at the offsets that libzip asks for.
class ArchiveFile final : public Source {
 public:
  explicit ArchiveFile(const NamedFile& file)
      : Source(ZIP_SOURCE_SUPPORTS_WRITABLE, ZIP_ER_WRITE), file_(file) {}

 private:
  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) override {
    switch (command) {
      case ZIP_SOURCE_STAT:
        // There is no archive yet: libzip begins a new one.
        return failure_.fail(ZIP_ER_READ, ENOENT);
      case ZIP_SOURCE_BEGIN_WRITE:
        offset_ = 0;
        end_ = 0;
        return 0;
      case ZIP_SOURCE_WRITE:
        // libzip writes from its own memory, so the length fits in memory; where size_t is
        // 32 bits wide that is still checked rather than cut.
        if constexpr (sizeof(std::size_t) < sizeof(length)) {
          if (length > std::numeric_limits<std::size_t>::max()) return failure_.fail(ZIP_ER_INVAL);
        }
        file_.writeAt(offset_, {static_cast<const char*>(data), static_cast<std::size_t>(length)});
        offset_ += length;
        end_ = std::max(end_, offset_);
        return static_cast<zip_int64_t>(length);
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t to = zip_source_seek_compute_offset(offset_, end_, data, length, nullptr);
        if (to < 0) return failure_.fail(ZIP_ER_INVAL);
        offset_ = static_cast<std::uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(offset_);
      case ZIP_SOURCE_COMMIT_WRITE:    // the file is synced as it is put in place
      case ZIP_SOURCE_ROLLBACK_WRITE:  // the pack removes the file
      case ZIP_SOURCE_REMOVE:
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      default:
        return unsupported();
    }
  }

  const NamedFile& file_;
  std::uint64_t offset_ = 0;
  std::uint64_t end_ = 0;
};

// The member's bytes: the pieces one after the other.
class MemberBytes final : public Source {
 public:
  MemberBytes(const std::vector<MemberPiece>& pieces, std::int64_t modified)
      : Source(ZIP_SOURCE_SUPPORTS_READABLE, ZIP_ER_READ), pieces_(pieces), modified_(modified) {}

 private:
  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) override {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        current_ = 0;
        startPiece();
        return 0;
      case ZIP_SOURCE_READ:
        return static_cast<zip_int64_t>(readInto(static_cast<char*>(data), length));
      case ZIP_SOURCE_STAT: {
        auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, nullptr);
        if (status == nullptr) return failure_.fail(ZIP_ER_INVAL);
        zip_stat_init(status);
        status->size = memberBytes(pieces_);
        status->mtime = static_cast<time_t>(modified_);
        status->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      default:
        return unsupported();
    }
  }

  // Rewinds the current piece and passes over the bytes it is to skip.
  void startPiece() {
    if (current_ == pieces_.size()) return;
    const MemberPiece& piece = pieces_[current_];
    piece.bytes->rewind();
    char skipped[512];
    for (std::uint64_t left = piece.skip; left > 0;) {
      const std::size_t got = piece.bytes->read(
          skipped, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof skipped)));
      if (got == 0) throw std::runtime_error("a piece of the packet is shorter than it was");
      left -= got;
    }
  }

  std::size_t readInto(char* buffer, std::uint64_t length) {
    std::size_t done = 0;
    while (done < length && current_ < pieces_.size()) {
      const std::size_t got =
          pieces_[current_].bytes->read(buffer + done, static_cast<std::size_t>(length - done));
      if (got > 0) {
        done += got;
      } else {
        ++current_;
        startPiece();
      }
    }
    return done;
  }

  const std::vector<MemberPiece>& pieces_;
  std::int64_t modified_;
  std::size_t current_ = 0;
};

zip_int64_t callbackOf(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  return static_cast<Source*>(userdata)->command(data, length, command);
}

struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

[[noreturn]] void cannotWrite(const std::string& name, zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_MEMORY) throw std::bad_alloc();
  throw std::runtime_error("cannot write " + name + ": " + zip_error_strerror(error));
}

void check(int status, zip_t* archive, const std::string& name) {
  if (status != 0) cannotWrite(name, zip_get_error(archive));
}

// Adds a member named in code page 437, or, with `cp437` false, in UTF-8 or plain ASCII.
zip_int64_t add(zip_t* archive, const std::string& name, const std::string& memberName, bool cp437,
                zip_source_t* source) {
  if (source == nullptr) cannotWrite(name, zip_get_error(archive));
  const zip_int64_t index = zip_file_add(archive, memberName.c_str(), source,
                                         cp437 ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    cannotWrite(name, zip_get_error(archive));
  }
  return index;
}

// Copies member `index` of the old archive, its time and its attributes with it.
void copyMember(zip_t* archive, const std::string& name, const ZipArchive& old,
                std::uint64_t index) {
  const ZipArchive::StoredName stored = old.storedName(index);
  const zip_int64_t added = add(archive, name, stored.bytes, stored.cp437,
                                zip_source_zip(archive, old.get(), index, 0, 0, -1));
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(old.get(), index, 0, &system, &attributes) == 0) {
    check(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(added), 0, system,
                                           attributes),
          archive, name);
  }
}

}  // namespace

std::uint64_t memberBytes(const std::vector<MemberPiece>& pieces) {
  std::uint64_t total = 0;
  for (const MemberPiece& piece : pieces)
    total += piece.bytes->size() - std::min(piece.skip, piece.bytes->size());
  return total;
}

void writeArchive(const NamedFile& file, const NewArchive& contents) {
  const std::string& name = file.name();
  ArchiveFile output(file);
  // libzip reads the members' sources at zip_close, so they live until then.
  std::vector<std::unique_ptr<MemberBytes>> sources;
  for (const NewMember& member : contents.members)
    sources.push_back(std::make_unique<MemberBytes>(member.pieces, contents.modified));

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target =
      zip_source_function_create(callbackOf, static_cast<Source*>(&output), &error);
  if (target == nullptr) cannotWrite(name, &error);
  std::unique_ptr<zip_t, Discard> archive(
      zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_source_free(target);
    output.failure().rethrow();
    cannotWrite(name, &error);
  }
  zip_error_fini(&error);

  const auto addMember = [&](std::size_t member) {
    const zip_int64_t index = add(archive.get(), name, contents.members[member].name, true,
                                  zip_source_function(archive.get(), callbackOf,
                                                      static_cast<Source*>(sources[member].get())));
    const auto at = static_cast<zip_uint64_t>(index);
    check(zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 0), archive.get(), name);
    check(zip_file_set_mtime(archive.get(), at, static_cast<time_t>(contents.modified), 0),
          archive.get(), name);
  };
  // The old members keep their order, those that the new ones replace among them.
  const std::uint64_t oldMembers = contents.old == nullptr ? 0 : contents.old->memberCount();
  for (std::uint64_t index = 0; index < oldMembers; ++index) {
    const auto replacing =
        std::find_if(contents.members.begin(), contents.members.end(),
                     [index](const NewMember& member) { return member.replaces == index; });
    if (replacing == contents.members.end()) {
      copyMember(archive.get(), name, *contents.old, index);
    } else {
      addMember(static_cast<std::size_t>(replacing - contents.members.begin()));
    }
  }
  for (std::size_t member = 0; member < contents.members.size(); ++member) {
    if (!contents.members[member].replaces) addMember(member);
  }
  check(zip_set_archive_comment(archive.get(), contents.comment.c_str(),
                                static_cast<zip_uint16_t>(contents.comment.size())),
        archive.get(), name);

  if (zip_close(archive.get()) != 0) {
    for (const std::unique_ptr<MemberBytes>& source : sources)
      source->failure().rethrow();
    output.failure().rethrow();
    cannotWrite(name, zip_get_error(archive.get()));
  }
  // zip_close freed the archive.
  (void)archive.release();
}

}  // namespace tolbrix::pack
