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

// Adds what had no form in a later part of the text to what had none before it; the later part
// began at `start`.
void absorb(UnmappedCharacters& before, const UnmappedCharacters& later, std::uint64_t start) {
  if (later.count == 0) return;
  if (before.count == 0) {
    before = later;
    before.firstOffset += start;
    return;
  }
  before.count += later.count;
}

// Spells each 0xE3 of a code page 437 piece out as "pi", as the conversion of UTF-8 spells pi
// out: 0xE3 ends a line in a packet, and a list line must reach a reader as one line. The piece
// has room for twice its bytes; gives its new length. A piece without 0xE3, which every ASCII
// piece is, is looked at once.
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

ListDecoder::ListDecoder(const FileHandle& file, ListEncoding encoding, std::size_t pieceBytes,
                         const HelperSettings& helpers)
    : pieceBytes_(pieceBytes), encoding_(encoding), helperSettings_(helpers) {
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
  if (length) {
    encoding_ = ListEncoding::CP437;
    passingAscii_ = true;
  } else {
    encoding_ = decideOnWindow(file);
  }
}

void ListDecoder::rewind() {
  passingAscii_ = false;
  unread_ = length_;
  std::string().swap(window_);
  windowAt_ = 0;
  converter_ = Utf8Converter();
  handedAsTheyStood_ = 0;
  textEnded_ = false;
  helpers_.reset();
  helpersTried_ = leadTaken_ = false;
  converted_ = converterBase_ = 0;
  earlier_ = {};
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
  std::optional<CheckedText> helped;
  if (look(window_)) {
    std::uint64_t offset = length_ - unread_;
    bool lookOn = true;
    if (startHelpers(file, ConversionHelpers::Work::CHECK_FIRST)) {
      const std::string lead = helpersLead(file);
      lookOn = look(lead);
      offset += lead.size();
      if (lookOn) helped = helpers_->check();
      // A helper that is gone leaves the rest to the run.
      lookOn = lookOn && !helped;
    }
    for (std::uint64_t left = length_ - offset; lookOn && left > 0;) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes_, left));
      const std::size_t got = readAt(file, offset, raw(), count, Location::LIST_READ);
      // A file cut short meanwhile ends the look, as its end would.
      if (got == 0 || !look(std::string_view(raw(), got))) break;
      offset += got;
      left -= got;
    }
  }
  // A character that the run's bytes begin, the helpers' cannot finish.
  const bool utf8 =
      start.holdsByteOrderMark() || (check.whole() && (!helped || helped->whole) &&
                                     (check.sawMultiByte() || (helped && helped->multiByte)));
  if (utf8 && helped) {
    helpers_->convert();
  } else {
    helpers_.reset();
  }
  return utf8 ? ListEncoding::UTF8 : ListEncoding::CP437;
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
  // A UTF-8 piece may grow in its conversion, and its Ctrl-Z comes behind; a code page 437 piece
  // doubles when it is all 0xE3; a file still to be decided may turn out to be either.
  const std::size_t utf8Room = Utf8Converter::roomFor(pieceBytes_) + 1;
  const std::size_t cp437Room = 2 * pieceBytes_;
  if (passingAscii_) return std::max(utf8Room, cp437Room);
  return encoding_ == ListEncoding::UTF8 ? utf8Room : cp437Room;
}

UnmappedCharacters ListDecoder::unmapped() const {
  UnmappedCharacters characters = earlier_;
  absorb(characters, converter_.unmapped(), converterBase_);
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
  encoding_ = decideRegularFile(file, handedAsTheyStood_ + ascii == 0);
  handedAsTheyStood_ += ascii;
  return ascii > 0 ? ascii : fill(file, piece, location);
}

// A large regular file is checked and converted beside the run from where the run is, once:
// they are started for the decision, or for the conversion when none was needed.
bool ListDecoder::startHelpers(const FileHandle& file, ConversionHelpers::Work work) {
  if (helpersTried_ || !readsTwice_ || textEnded_) return false;
  helpersTried_ = true;
  // Each piece's conversion fits in a piece of the reader.
  const std::size_t pieceBytes = std::min(helperSettings_.pieceBytes, pieceBytes_ - 3);
  if (unread_ < helperSettings_.fromBytes || pieceBytes < 4) return false;
  helpersFrom_ = length_ - unread_;
  helpers_ = ConversionHelpers::start(file, helpersFrom_, length_,
                                      {helperSettings_.helpers, pieceBytes, 0}, work);
  leadTaken_ = false;
  return helpers_ != nullptr;
}

// The continuations, three at the most, that the helpers' bytes begin with: the run takes them.
std::string ListDecoder::helpersLead(const FileHandle& file) const {
  char lead[3];
  const std::size_t got =
      readAt(file, helpersFrom_, lead, std::min<std::uint64_t>(3, length_ - helpersFrom_),
             Location::LIST_READ);
  return std::string(lead, ConversionHelpers::leadingContinuations({lead, got}));
}

// The continuations that the helpers' bytes begin with finish the character that the run's
// conversion held, or each become "?"; the conversion goes on with the helpers' pieces.
std::size_t ListDecoder::convertHelpersLead(const FileHandle& file, char* piece) {
  leadTaken_ = true;
  std::size_t put = converter_.convert(helpersLead(file), piece, TextEnd::MORE_FOLLOWS);
  put += converter_.convert({}, piece + put, TextEnd::REACHED);
  converted_ += put;
  absorb(earlier_, converter_.unmapped(), converterBase_);
  converter_ = Utf8Converter();
  converterBase_ = converted_;
  return put;
}

// The next piece that a helper converted; none when a helper is gone, and the run goes on
// converting itself from where the pieces it took end.
std::optional<std::size_t> ListDecoder::fillFromHelpers(const FileHandle& file, char* piece) {
  for (;;) {
    const std::optional<ConvertedPiece> converted = helpers_->next();
    if (!converted) {
      const std::uint64_t at = helpers_->nextOffset();
      helpers_.reset();
      readFrom(file, at, Location::LIST_READ);
      unread_ = length_ - at;
      return std::nullopt;
    }
    std::copy(converted->bytes.begin(), converted->bytes.end(), piece);
    absorb(earlier_, converted->unmapped, converted_);
    converted_ += converted->bytes.size();
    converterBase_ = converted_;
    if (converted->last) {
      textEnded_ = true;
      unread_ = 0;
      helpers_.reset();
    }
    // A piece may convert to nothing (a byte-order mark, accents): then the next is taken.
    if (!converted->bytes.empty() || textEnded_) return converted->bytes.size();
  }
}

std::size_t ListDecoder::fillConverted(const FileHandle& file, char* piece, Location location) {
  // A piece may convert to nothing (a byte-order mark, accents, a character cut off at its end):
  // then the next is read.
  while (!textEnded_) {
    // The run converts what the decision's window holds itself; behind it the helpers convert,
    // unless they cannot.
    if (windowAt_ == window_.size()) {
      if (!helpers_) startHelpers(file, ConversionHelpers::Work::CONVERT);
      if (helpers_ && !leadTaken_) {
        if (const std::size_t put = convertHelpersLead(file, piece); put > 0) return put;
      }
      if (helpers_) {
        if (const std::optional<std::size_t> put = fillFromHelpers(file, piece)) return *put;
      }
    }
    const std::size_t got = readRaw(file, raw(), pieceBytes_, location);
    const std::string_view bytes(raw(), got);
    const std::size_t textEnd = bytes.find(TEXT_END);
    textEnded_ = got == 0 || textEnd != std::string_view::npos;
    std::size_t put = converter_.convert(bytes.substr(0, textEnd), piece,
                                         textEnded_ ? TextEnd::REACHED : TextEnd::MORE_FOLLOWS);
    if (textEnd != std::string_view::npos) piece[put++] = TEXT_END;
    converted_ += put;
    if (put > 0) return put;
  }
  return 0;
}

}  // namespace tolbrix
