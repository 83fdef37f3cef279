#include "packet/list_reader.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolbrix {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Copies bytes to `out` up to the first byte that stops a line's run of plain bytes, or `count`
// of them, and gives how many it copied. Most of a run's time goes here: it looks at 16 bytes at
// a time where it can and stores them while it looks, so `out` may take bytes past the stop, but
// never past `count`.
std::size_t copyUpToLineStop(const char* from, std::size_t count, char* out) {
  std::size_t done = 0;
#if defined(__SSE2__)
  constexpr std::size_t WIDTH = 16;
  const __m128i cr = _mm_set1_epi8(CR);
  const __m128i lf = _mm_set1_epi8(LF);
  const __m128i textEnd = _mm_set1_epi8(TEXT_END);
  for (; count - done >= WIDTH; done += WIDTH) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), bytes);
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, textEnd));
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0)
      return done + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; done < count; ++done) {
    const char byte = from[done];
    if (byte == CR || byte == LF || byte == TEXT_END) return done;
    out[done] = byte;
  }
  return done;
}

}  // namespace

ListReader ListReader::open(std::string_view name, ListEncoding encoding) {
  if (name.empty()) throw RunError{ErrorNumber::BAD_FILE_NAME, Location::LIST_OPEN};
  return ListReader(openForReading(name, Location::LIST_OPEN), READ_PIECE_BYTES, encoding);
}

ListReader::ListReader(FileHandle file, std::size_t pieceBytes, ListEncoding encoding,
                       LinePath linePath)
    : file_(std::move(file)),
      decoder_(file_, encoding, pieceBytes),
      linePath_(linePath),
      // Not filled with zeros: every byte of it is read before it is looked at.
      piece_(new char[decoder_.pieceRoom()]) {
  refill(Location::LIST_OPEN);
}

bool ListReader::refill(Location location) {
  if (fileUsedUp_) return false;
  pieceStart_ += filled_;
  filled_ = decoder_.fill(file_, piece_.get(), location);
  at_ = 0;
  fileUsedUp_ = filled_ == 0;
  // A file that is decided as it is read may have been decided UTF-8 just now.
  watching_ = firstUnmappedLine_ == 0 && convertsCharacters(decoder_.encoding());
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
void ListReader::dropAfterCut(char last) {
  if (last == ' ' || last == '\t' || last == '"') {
    for (int next = peek(); next == ' ' || next == '\t'; next = peek())
      ++at_;
  }
  takeLineEnd();
}

// A "?" is never dropped at a line end, so the line that holds it is the first after which the
// reader stands behind it.
void ListReader::watchLine() {
  if (pieceStart_ + at_ <= decoder_.unmapped().firstOffset) return;
  firstUnmappedLine_ = linesRead_;
  watching_ = false;
}

UnmappedReport ListReader::unmapped() const {
  const UnmappedCharacters characters = decoder_.unmapped();
  return {characters.count, characters.firstKind, characters.first, firstUnmappedLine_};
}

std::size_t ListReader::copyLine(char* out) {
  const std::size_t size = copyLineOf(out);
  // The lines are counted from the start whatever the encoding, since a file may be decided
  // UTF-8 only after many lines.
  ++linesRead_;
  if (watching_) watchLine();
  return size;
}

LinesCopied ListReader::copyLines(char* out, std::size_t room, std::size_t mostLines) {
  if (linePath_ == LinePath::PLAIN || textEnded_) return {0, 0};
  std::size_t count = filled_ - at_;
  // The line that holds the first "?" is left to the plain loop, which tells it.
  if (watching_) {
    const std::uint64_t first = decoder_.unmapped().firstOffset;
    if (first < pieceStart_ + filled_) count = static_cast<std::size_t>(first - pieceStart_) - at_;
  }
  const PlainLines taken =
      takePlainLines(linePath_, piece_.get() + at_, count, out, room, mostLines);
  at_ += taken.read;
  linesRead_ += taken.lines;
  return {taken.written, taken.lines};
}

std::size_t ListReader::copyLineOf(char* out) {
  // Most lines lie whole in the piece with their line end, and are shorter than the cut: their
  // end is taken here, where no refill can come between the line and its end.
  constexpr std::size_t LINE_AND_END = MAX_LINE_BYTES + 2;
  if (!textEnded_ && filled_ - at_ >= LINE_AND_END) {
    const char* const line = piece_.get() + at_;
    const std::size_t size = copyUpToLineStop(line, MAX_LINE_BYTES, out);
    if (size < MAX_LINE_BYTES) {
      const char stop = line[size];
      if (stop == TEXT_END) {
        textEnded_ = true;  // nothing behind the first Ctrl-Z belongs to the text
        at_ += size;
      } else {
        at_ += size + (stop == CR && line[size + 1] == LF ? 2 : 1);
      }
      return size;
    }
  }
  std::size_t size = 0;
  while (peek() != NO_BYTE) {
    const std::size_t count = std::min(filled_ - at_, MAX_LINE_BYTES - size);
    const std::size_t copied = copyUpToLineStop(piece_.get() + at_, count, out + size);
    size += copied;
    at_ += copied;
    if (copied != count) {
      // At TEXT_END, takeLineEnd finds no byte and takes nothing.
      takeLineEnd();
      break;
    }
    if (size == MAX_LINE_BYTES) {
      dropAfterCut(out[size - 1]);
      break;
    }
  }
  return size;
}

std::uint64_t ListReader::countLines() {
  std::array<char, MAX_LINE_BYTES> line;
  std::uint64_t count = 0;
  while (!atEnd()) {
    copyLineOf(line.data());
    ++count;
  }
  readFrom(file_, 0, Location::LIST_READ);
  decoder_.rewind();
  at_ = filled_ = 0;
  fileUsedUp_ = textEnded_ = watching_ = false;
  pieceStart_ = linesRead_ = firstUnmappedLine_ = 0;
  refill(Location::LIST_READ);
  return count;
}

void ListReader::close() {
  closeFile(file_, Location::LIST_CLOSE);
}

}  // namespace tolbrix
