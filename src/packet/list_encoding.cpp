#include "packet/list_encoding.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "packet/layout.h"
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

// The byte encoding that the list encoding reads, if it is one.
std::optional<ByteEncoding> byteEncodingOf(ListEncoding encoding) {
  switch (encoding) {
    case ListEncoding::WINDOWS_1252:
      return ByteEncoding::WINDOWS_1252;
    case ListEncoding::LATIN_1:
      return ByteEncoding::LATIN_1;
    case ListEncoding::DETECT:
    case ListEncoding::UTF8:
    case ListEncoding::CP437:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ByteConverter> byteConverterFor(ListEncoding encoding) {
  const std::optional<ByteEncoding> bytes = byteEncodingOf(encoding);
  return bytes ? std::optional<ByteConverter>(*bytes) : std::nullopt;
}

}  // namespace

bool convertsCharacters(ListEncoding encoding) {
  switch (encoding) {
    case ListEncoding::UTF8:
    case ListEncoding::WINDOWS_1252:
    case ListEncoding::LATIN_1:
      return true;
    case ListEncoding::DETECT:
    case ListEncoding::CP437:
      return false;
  }
  return false;
}

// A piece without 0xE3, which every ASCII piece is, is looked at once.
std::size_t spellOutPi(char* piece, std::size_t count) {
  char* const end = piece + count;
  char* const first = static_cast<char*>(std::memchr(piece, LINE_END, count));
  if (first == nullptr) return count;
  const auto pis = static_cast<std::size_t>(std::count(first, end, LINE_END));
  // From the back, so that no byte is overwritten before it is moved.
  char* out = end + pis;
  for (const char* at = end; at != first;) {
    const char byte = *--at;
    if (byte == LINE_END) {
      *--out = 'i';
      *--out = 'p';
    } else {
      *--out = byte;
    }
  }
  return count + pis;
}

namespace {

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
    : pieceBytes_(pieceBytes), encoding_(encoding), byteConverter_(byteConverterFor(encoding)) {
  // A file that grows while it is read (a log that is still written, or the run's own output
  // appended to it by a script) would make the run endless: it is read up to its length now.
  // Pipes, FIFOs and terminals have no length, and are read to their end; so is a regular file
  // that gives its length as 0, as those of /proc and /sys do whatever they hold (/proc/meminfo,
  // a nightly report): one that is still empty at its end is the empty text as before.
  std::optional<std::uint64_t> length = regularFileSize(file, Location::LIST_OPEN);
  if (length == 0) length.reset();
  if (length) length_ = unread_ = *length;
  readsTwice_ = length.has_value();
  if (encoding_ != ListEncoding::DETECT) return;
  encoding_ = ListEncoding::CP437;
  passingAscii_ = true;
}

void ListDecoder::rewind() {
  passingAscii_ = false;
  unread_ = length_;
  std::string().swap(window_);
  windowAt_ = 0;
  converter_ = Utf8Converter();
  byteConverter_ = byteConverterFor(encoding_);
  handedAsTheyStood_ = 0;
  textEnded_ = false;
}

char* ListDecoder::raw() {
  if (!raw_) raw_.reset(new char[pieceBytes_]);
  return raw_.get();
}

// Looks at the text from its first byte beyond ASCII, which is held in the window, to its first
// Ctrl-Z, unless a byte that is not UTF-8 or the byte-order mark decides it sooner. What lies
// behind the window is read ahead where it stands, and the reading goes on from the window.
ListEncoding ListDecoder::decideRegularFile(const FileHandle& file, bool atTextStart) {
  Utf8Check check;
  TextStart start;
  // False once the bytes seen decide it.
  const auto look = [&](std::string_view bytes) {
    const std::size_t textEnd = bytes.find(TEXT_END);
    const std::string_view text = bytes.substr(0, textEnd);
    if (atTextStart) start.add(text);
    return !start.holdsByteOrderMark() && check.feed(text) && textEnd == std::string_view::npos;
  };
  if (look(window_)) {
    std::uint64_t offset = length_ - unread_;
    for (std::uint64_t left = length_ - offset; left > 0;) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes_, left));
      const std::size_t got = readAt(file, offset, raw(), count, Location::LIST_READ);
      // A file cut short meanwhile ends the look, as its end would.
      if (got == 0 || !look(std::string_view(raw(), got))) break;
      offset += got;
      left -= got;
    }
  }
  const bool utf8 = start.holdsByteOrderMark() || (check.whole() && check.sawMultiByte());
  return utf8 ? ListEncoding::UTF8 : ListEncoding::CP437;
}

// Looks at the window, which holds the first byte beyond ASCII and the rest of its piece, grown
// to DETECTION_WINDOW_BYTES unless the text or the file ends sooner. Only the window is held, so
// a pipe of any length is decided in bounded memory.
ListEncoding ListDecoder::decideOnWindow(const FileHandle& file, bool atTextStart) {
  std::size_t filled = window_.size();
  // A Ctrl-Z ends the text, so nothing behind it is waited for.
  bool textEnded = window_.find(TEXT_END) != std::string::npos;
  window_.resize(std::max(filled, DETECTION_WINDOW_BYTES));
  while (!textEnded && filled < window_.size()) {
    const std::size_t count = std::min(pieceBytes_, window_.size() - filled);
    const std::size_t got =
        readUpTo(file, window_.data() + filled, count, unread_, Location::LIST_READ);
    textEnded = got == 0 || std::string_view(window_.data() + filled, got).find(TEXT_END) !=
                                std::string_view::npos;
    filled += got;
  }
  window_.resize(filled);

  const std::string_view text = std::string_view(window_).substr(0, window_.find(TEXT_END));
  TextStart start;
  if (atTextStart) start.add(text);
  if (start.holdsByteOrderMark()) return ListEncoding::UTF8;
  Utf8Check check;
  check.feed(text);
  // Where the window ends inside the text, the character it cuts may go on behind it.
  const bool valid = textEnded ? check.whole() : check.validSoFar();
  return valid && check.sawMultiByte() ? ListEncoding::UTF8 : ListEncoding::CP437;
}

std::size_t ListDecoder::pieceRoom() const {
  // A piece of a byte encoding or of UTF-8 may grow in its conversion, and its Ctrl-Z comes
  // behind; a code page 437 piece doubles when it is all 0xE3; a file still to be decided may
  // turn out to be UTF-8 or code page 437.
  if (byteConverter_) return ByteConverter::roomFor(pieceBytes_) + 1;
  const std::size_t utf8Room = Utf8Converter::roomFor(pieceBytes_) + 1;
  const std::size_t cp437Room = 2 * pieceBytes_;
  if (passingAscii_) return std::max(utf8Room, cp437Room);
  return encoding_ == ListEncoding::UTF8 ? utf8Room : cp437Room;
}

UnmappedCharacters ListDecoder::unmapped() const {
  if (byteConverter_) return byteConverter_->unmapped();
  UnmappedCharacters characters = converter_.unmapped();
  if (characters.count > 0) characters.firstOffset += handedAsTheyStood_;
  return characters;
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
  if (encoding_ == ListEncoding::UTF8) return fillConverted(file, piece, location);
  if (byteConverter_) return fillFromBytes(file, piece, location);
  if (passingAscii_) return passAsciiOn(file, piece, location);
  return spellOutPi(piece, readRaw(file, piece, pieceBytes_, location));
}

std::size_t ListDecoder::passAsciiOn(const FileHandle& file, char* piece, Location location) {
  const std::size_t got = readRaw(file, piece, pieceBytes_, location);
  const char* const end = piece + got;
  // Every piece of a file that is still to be decided passes here.
  const char* const stop = reinterpret_cast<const char*>(skipAscii(
      reinterpret_cast<const unsigned char*>(piece), reinterpret_cast<const unsigned char*>(end)));
  const auto ascii = static_cast<std::size_t>(stop - piece);
  // ASCII alone so far: handed on as it stands, and still to be decided. A file that ends so
  // is code page 437.
  if (stop == end) {
    passingAscii_ = got > 0;
    handedAsTheyStood_ += got;
    return got;
  }
  passingAscii_ = false;
  // A Ctrl-Z before the first byte beyond ASCII ends the text, which was ASCII alone. No piece
  // is read behind a Ctrl-Z, so an earlier piece held none.
  if (std::string_view(piece, ascii).find(TEXT_END) != std::string_view::npos) {
    handedAsTheyStood_ += got;
    return got;
  }
  window_.assign(stop, end);
  windowAt_ = 0;
  const bool atTextStart = handedAsTheyStood_ + ascii == 0;
  encoding_ =
      readsTwice_ ? decideRegularFile(file, atTextStart) : decideOnWindow(file, atTextStart);
  handedAsTheyStood_ += ascii;
  return ascii > 0 ? ascii : fill(file, piece, location);
}

std::size_t ListDecoder::fillConverted(const FileHandle& file, char* piece, Location location) {
  // A piece may convert to nothing (a byte-order mark, accents, a character cut off at its end):
  // then the next is read.
  while (!textEnded_) {
    const std::size_t got = readRaw(file, raw(), pieceBytes_, location);
    const std::string_view bytes(raw(), got);
    const std::size_t textEnd = bytes.find(TEXT_END);
    textEnded_ = got == 0 || textEnd != std::string_view::npos;
    std::size_t put = converter_.convert(bytes.substr(0, textEnd), piece,
                                         textEnded_ ? TextEnd::REACHED : TextEnd::MORE_FOLLOWS);
    if (textEnd != std::string_view::npos) piece[put++] = TEXT_END;
    if (put > 0) return put;
  }
  return 0;
}

// A byte stands for one character, so no character is cut between two pieces, and every byte
// gives at least one: a piece that was read is never converted to nothing.
std::size_t ListDecoder::fillFromBytes(const FileHandle& file, char* piece, Location location) {
  if (textEnded_) return 0;
  const std::size_t got = readRaw(file, raw(), pieceBytes_, location);
  const std::string_view bytes(raw(), got);
  const std::size_t textEnd = bytes.find(TEXT_END);
  textEnded_ = textEnd != std::string_view::npos;
  std::size_t put = byteConverter_->convert(bytes.substr(0, textEnd), piece);
  if (textEnded_) piece[put++] = TEXT_END;
  return put;
}

}  // namespace tolbrix
