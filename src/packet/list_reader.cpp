#include "packet/list_reader.h"

#include <algorithm>

namespace tolbrix {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// The first byte that stops a line's run of plain bytes, or `end`.
const char* findLineStop(const char* begin, const char* end) {
  for (const char* at = begin; at != end; ++at) {
    if (*at == CR || *at == LF || *at == TEXT_END) return at;
  }
  return end;
}

}  // namespace

ListReader ListReader::open(std::string_view name) {
  if (name.empty()) throw RunError{ErrorNumber::BAD_FILE_NAME, Location::LIST_OPEN};
  ListReader reader(openForReading(name, Location::LIST_OPEN));
  reader.refill(Location::LIST_OPEN);
  return reader;
}

ListReader::ListReader(FileHandle file)
    : file_(std::move(file)), piece_(std::make_unique<char[]>(READ_AHEAD_BYTES)) {
  line_.reserve(MAX_LINE_BYTES);
}

bool ListReader::refill(Location location) {
  if (fileUsedUp_) return false;
  filled_ = readSome(file_, piece_.get(), READ_AHEAD_BYTES, location);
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

bool ListReader::atEnd() {
  return peek() == NO_BYTE;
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

std::optional<RunError> ListReader::close() {
  return closeFile(file_, Location::LIST_CLOSE);
}

}  // namespace tolbrix
