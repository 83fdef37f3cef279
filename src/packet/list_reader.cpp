#include "packet/list_reader.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolbrix {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// The first byte that stops a line's run of plain bytes, or `end`. Most of a run's time goes
// here, so it looks at 16 bytes at a time where it can.
const char* findLineStop(const char* begin, const char* end) {
  const char* at = begin;
#if defined(__SSE2__)
  constexpr std::ptrdiff_t WIDTH = 16;
  const __m128i cr = _mm_set1_epi8(CR);
  const __m128i lf = _mm_set1_epi8(LF);
  const __m128i textEnd = _mm_set1_epi8(TEXT_END);
  for (; end - at >= WIDTH; at += WIDTH) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, textEnd));
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; at != end; ++at) {
    if (*at == CR || *at == LF || *at == TEXT_END) return at;
  }
  return end;
}

}  // namespace

ListReader ListReader::open(std::string_view name, ListEncoding encoding) {
  if (name.empty()) throw RunError{ErrorNumber::BAD_FILE_NAME, Location::LIST_OPEN};
  ListReader reader(openForReading(name, Location::LIST_OPEN), READ_AHEAD_BYTES, encoding);
  reader.refill(Location::LIST_OPEN);
  return reader;
}

ListReader::ListReader(FileHandle file, std::size_t pieceBytes, ListEncoding encoding)
    : file_(std::move(file)),
      decoder_(file_, encoding, pieceBytes),
      piece_(std::make_unique<char[]>(decoder_.pieceRoom())),
      watching_(decoder_.encoding() == ListEncoding::UTF8) {
  line_.reserve(MAX_LINE_BYTES);
}

bool ListReader::refill(Location location) {
  if (fileUsedUp_) return false;
  pieceStart_ += filled_;
  filled_ = decoder_.fill(file_, piece_.get(), location);
  at_ = 0;
  fileUsedUp_ = filled_ == 0;
  return !fileUsedUp_;
}

int ListReader::peek() {
  if (textEnded_) return NO_BYTE;
  if (at_ == filled_ && !refill(Location::LIST_READ)) return NO_BYTE;
  const char byte = piece_[at_];
  if (byte == TEXT_END) {
    textEnded_ = true;  // nothing behind the first Ctrl-Z belongs to the text
    return NO_BYTE;
  }
  return static_cast<unsigned char>(byte);
}

void ListReader::takeLineEnd() {
  const int next = peek();
  if (next == LF) {
    ++at_;
  } else if (next == CR) {
    ++at_;
    if (peek() == LF) ++at_;
  }
}

// Blanks that follow a cut at a blank, a tab or a quote are the gap between two words and go
// with the cut; a line end right after the cut is the end of this line, not an empty next line.
void ListReader::dropAfterCut() {
  const char last = line_.back();
  if (last == ' ' || last == '\t' || last == '"') {
    for (int next = peek(); next == ' ' || next == '\t'; next = peek())
      ++at_;
  }
  takeLineEnd();
}

std::string_view ListReader::readLine() {
  const std::string_view line = takeLine();
  if (watching_) watchLine();
  return line;
}

// A "?" is never dropped at a line end, so the line that holds it is the first after which the
// reader stands behind it.
void ListReader::watchLine() {
  ++linesRead_;
  if (pieceStart_ + at_ <= decoder_.unmapped().firstOffset) return;
  firstUnmappedLine_ = linesRead_;
  watching_ = false;
}

UnmappedReport ListReader::unmapped() const {
  const UnmappedCharacters& characters = decoder_.unmapped();
  return {characters.count, characters.firstKind, characters.first, firstUnmappedLine_};
}

std::string_view ListReader::takeLine() {
  // Most lines lie whole in the current piece, with their line end: those are handed out where
  // they stand, without a copy.
  if (peek() != NO_BYTE) {
    const char* begin = piece_.get() + at_;
    const char* end = begin + std::min(filled_ - at_, MAX_LINE_BYTES);
    const char* stop = findLineStop(begin, end);
    const char* pieceEnd = piece_.get() + filled_;
    // A CR as the last byte of the piece may have its LF in the next one: the slow way.
    if (stop != end && !(*stop == CR && stop + 1 == pieceEnd)) {
      const std::string_view line(begin, static_cast<std::size_t>(stop - begin));
      if (*stop == TEXT_END) {
        at_ = static_cast<std::size_t>(stop - piece_.get());
        textEnded_ = true;
      } else {
        const bool crLf = *stop == CR && stop[1] == LF;
        at_ = static_cast<std::size_t>(stop - piece_.get()) + (crLf ? 2 : 1);
      }
      return line;
    }
  }
  return collectLine();
}

std::string_view ListReader::collectLine() {
  line_.clear();
  for (;;) {
    if (peek() == NO_BYTE) return line_;
    const char* begin = piece_.get() + at_;
    const std::size_t room = MAX_LINE_BYTES - line_.size();
    const char* end = begin + std::min(filled_ - at_, room);
    const char* stop = findLineStop(begin, end);
    line_.append(begin, stop);
    at_ += static_cast<std::size_t>(stop - begin);
    if (stop != end) {
      // At TEXT_END, takeLineEnd finds no byte and takes nothing.
      takeLineEnd();
      return line_;
    }
    if (line_.size() == MAX_LINE_BYTES) {
      dropAfterCut();
      return line_;
    }
  }
}

void ListReader::close() {
  closeFile(file_, Location::LIST_CLOSE);
}

}  // namespace tolbrix
