#include "packet/list_encoding.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "packet/list_reader.h"
#include "platform/utf8.h"

namespace tolbrix {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Reads up to `count` bytes of the `unread` that may still be read, and counts them off.
std::size_t readUpTo(const FileHandle& file, char* buffer, std::size_t count, std::uint64_t& unread,
                     Location location) {
  if (unread == 0) return 0;
  const std::size_t got = readSome(
      file, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(count, unread)), location);
  unread -= got;
  return got;
}

// Gathers the first bytes of a text, as far as the byte-order mark goes.
class TextStart {
 public:
  void add(std::string_view text) {
    bytes_ +=
        text.substr(0, BYTE_ORDER_MARK.size() - std::min(bytes_.size(), BYTE_ORDER_MARK.size()));
  }
  bool holdsByteOrderMark() const { return bytes_ == BYTE_ORDER_MARK; }

 private:
  std::string bytes_;
};

}  // namespace

ListDecoder::ListDecoder(const FileHandle& file, ListEncoding encoding, std::size_t pieceBytes)
    : pieceBytes_(pieceBytes), encoding_(encoding), raw_(std::make_unique<char[]>(pieceBytes)) {
  // A file that grows while it is read (a log that is still written, or the run's own output
  // appended to it by a script) would make the run endless: it is read up to its length now.
  // Pipes, FIFOs and terminals have no length, and are read to their end.
  const std::optional<std::uint64_t> length = regularFileSize(file, Location::LIST_OPEN);
  if (length) unread_ = *length;
  if (encoding_ == ListEncoding::DETECT)
    encoding_ = length ? decideRegularFile(file) : decideOnWindow(file);
  if (encoding_ == ListEncoding::CP437) raw_.reset();
}

// The whole text is looked at, up to its first Ctrl-Z, unless a byte that is not UTF-8 or the
// byte-order mark decides it sooner.
ListEncoding ListDecoder::decideRegularFile(const FileHandle& file) {
  Utf8Check check;
  TextStart start;
  std::uint64_t unread = unread_;
  Location location = Location::LIST_OPEN;
  for (;;) {
    const std::size_t got = readUpTo(file, raw_.get(), pieceBytes_, unread, location);
    location = Location::LIST_READ;
    if (got == 0) break;
    const std::string_view piece(raw_.get(), got);
    const std::size_t textEnd = piece.find(TEXT_END);
    const std::string_view text = piece.substr(0, textEnd);
    start.add(text);
    if (start.holdsByteOrderMark() || !check.feed(text) || textEnd != std::string_view::npos) break;
  }
  readFromStart(file, Location::LIST_READ);
  if (start.holdsByteOrderMark()) return ListEncoding::UTF8;
  return check.whole() && check.sawMultiByte() ? ListEncoding::UTF8 : ListEncoding::CP437;
}

ListEncoding ListDecoder::decideOnWindow(const FileHandle& file) {
  window_.resize(DETECTION_WINDOW_BYTES);
  std::size_t filled = 0;
  bool textEnded = false;
  Location location = Location::LIST_OPEN;
  while (!textEnded && filled < window_.size()) {
    const std::size_t count = std::min(pieceBytes_, window_.size() - filled);
    const std::size_t got = readSome(file, window_.data() + filled, count, location);
    location = Location::LIST_READ;
    // A Ctrl-Z ends the text, so nothing behind it is waited for.
    textEnded = got == 0 || std::string_view(window_.data() + filled, got).find(TEXT_END) !=
                                std::string_view::npos;
    filled += got;
  }
  window_.resize(filled);

  const std::string_view text = std::string_view(window_).substr(0, window_.find(TEXT_END));
  TextStart start;
  start.add(text);
  if (start.holdsByteOrderMark()) return ListEncoding::UTF8;
  Utf8Check check;
  check.feed(text);
  // Where the window ends inside the text, the character it cuts may go on behind it.
  const bool valid = textEnded ? check.whole() : check.validSoFar();
  return valid && check.sawMultiByte() ? ListEncoding::UTF8 : ListEncoding::CP437;
}

std::size_t ListDecoder::pieceRoom() const {
  // A UTF-8 piece may grow in its conversion, and its Ctrl-Z comes behind.
  return encoding_ == ListEncoding::UTF8 ? Utf8Converter::roomFor(pieceBytes_) + 1 : pieceBytes_;
}

std::size_t ListDecoder::readRaw(const FileHandle& file, char* buffer, std::size_t count,
                                 Location location) {
  if (windowAt_ == window_.size()) return readUpTo(file, buffer, count, unread_, location);
  const std::size_t taken = std::min(count, window_.size() - windowAt_);
  std::copy_n(window_.data() + windowAt_, taken, buffer);
  windowAt_ += taken;
  if (windowAt_ == window_.size()) {
    std::string().swap(window_);
    windowAt_ = 0;
  }
  return taken;
}

std::size_t ListDecoder::fill(const FileHandle& file, char* piece, Location location) {
  if (encoding_ != ListEncoding::UTF8) return readRaw(file, piece, pieceBytes_, location);
  // A piece may convert to nothing (a byte-order mark, accents, a character cut off at its end):
  // then the next is read.
  while (!textEnded_) {
    const std::size_t got = readRaw(file, raw_.get(), pieceBytes_, location);
    const std::string_view bytes(raw_.get(), got);
    const std::size_t textEnd = bytes.find(TEXT_END);
    textEnded_ = got == 0 || textEnd != std::string_view::npos;
    std::size_t put = converter_.convert(bytes.substr(0, textEnd), piece,
                                         textEnded_ ? TextEnd::REACHED : TextEnd::MORE_FOLLOWS);
    if (textEnd != std::string_view::npos) piece[put++] = TEXT_END;
    if (put > 0) return put;
  }
  return 0;
}

}  // namespace tolbrix
