#include "packet/message_text.h"

#include <algorithm>
#include <optional>
#include <string>

#include "run_error.h"

namespace tolbrix {
namespace {

enum class CloseOff { CONTINUED, LAST };

// The lines a message holds before the next is begun, those of a continuation opening included.
constexpr int FULL_LINES = SPLIT_THRESHOLD + 1;

// A message built in the outlet's room: the place of its header block, then its text, each
// line followed by LINE_END.
class MessageBuilder {
 public:
  MessageBuilder(MessageOutlet& outlet, const MessageHeader& header, const UniqueMarks& marks)
      : outlet_(outlet),
        header_(header),
        marks_(marks),
        // The stamp does not take the lines' room.
        closingStore_(TEXT_STORE_BYTES + (marks.stamp.empty() ? 0 : STAMP_BYTES + 1)) {
    // The closing lines are the same for every message of the run: a large run has a hundred
    // thousand messages.
    const auto withLineEnd = [](std::string& text, std::string_view line) {
      text.append(line);
      text.push_back(LINE_END);
    };
    if (!marks.stamp.empty()) withLineEnd(lastClosing_, marks.stamp);
    withLineEnd(lastClosing_, SEPARATOR);
    withLineEnd(lastClosing_, TAGLINE);
    withLineEnd(continuedClosing_, CONTINUATION_NOTE);
    continuedClosing_.append(lastClosing_);
    open();
  }

  int lineCount() const { return lineCount_; }

  // Appends the next lines of the list file, as many as the reader takes at once up to the
  // 96th, or else the next line alone; fails with error 14 when a line would outgrow the store.
  void addLines(ListReader& reader) {
    const LinesCopied copied = reader.copyLines(text_ + size_, TEXT_STORE_BYTES - size_,
                                                static_cast<std::size_t>(FULL_LINES - lineCount_));
    if (copied.lines > 0) {
      size_ += copied.bytes;
      lineCount_ += static_cast<int>(copied.lines);
      return;
    }
    endLine(reader.copyLine(text_ + size_), Location::MESSAGE_LINE);
    ++lineCount_;
  }

  // Closes the message off and hands it to the outlet. A message that the next one continues
  // gets the continuation note, and the next is opened with the continuation opening.
  void closeOff(CloseOff closeOff) {
    const bool continues = closeOff == CloseOff::CONTINUED;
    const std::optional<PartNumber> number = partNumber(continues);
    // The continuation note, the stamp of /U, the separator and the tagline, each with its
    // LINE_END: they fit if the last of them fits.
    const std::string& closing = continues ? continuedClosing_ : lastClosing_;
    if (size_ + closing.size() > closingStore_) {
      throw RunError{ErrorNumber::OUT_OF_TEXT_SPACE, Location::MESSAGE_CLOSING};
    }
    std::copy(closing.begin(), closing.end(), text_ + size_);
    size_ += closing.size();

    // The store is a whole number of blocks, so the fill always fits in it.
    const std::size_t remainder = size_ % BLOCK_SIZE;
    if (remainder != 0) {
      std::fill_n(text_ + size_, BLOCK_SIZE - remainder, ' ');
      size_ += BLOCK_SIZE - remainder;
    }
    const int blockCount = static_cast<int>(size_ / BLOCK_SIZE) + 1;
    putHeaderBlock(header_, blockCount, room_);
    if (number) putPartNumber(room_, *number);
    outlet_.messageBuilt(BLOCK_SIZE + size_);

    if (!continues) return;
    ++part_;
    open();
    addFixedLine(CONTINUATION_OPENING, Location::MESSAGE_LINE);
    addFixedLine(CONTINUATION_GAP, Location::MESSAGE_LINE);
    lineCount_ = 2;
  }

 private:
  void open() {
    room_ = outlet_.messageRoom();
    text_ = room_ + BLOCK_SIZE;
    size_ = 0;
    lineCount_ = 0;
  }

  // The number of the part being closed off, when the parts are numbered. A count that the text
  // no longer matches would make this part's number false, or an earlier one's.
  std::optional<PartNumber> partNumber(bool continues) const {
    switch (marks_.numbering) {
      case PartNumbering::NONE:
        return std::nullopt;
      case PartNumbering::RUNNING:
        if (!continues && part_ == 1) return std::nullopt;
        return PartNumber{part_, 0};
      case PartNumbering::OF_PARTS:
        if (continues ? part_ >= marks_.parts : part_ != marks_.parts) {
          throw RunError{ErrorNumber::INTERNAL, Location::LIST_RECOUNTED};
        }
        if (marks_.parts == 1) return std::nullopt;
        return PartNumber{part_, marks_.parts};
    }
    return std::nullopt;
  }

  void addFixedLine(std::string_view line, Location location) {
    std::copy(line.begin(), line.end(), text_ + size_);
    endLine(line.size(), location);
  }

  // The line has been put behind the text, where the room has space for a whole line however
  // full the store is; it counts once it is known to fit.
  void endLine(std::size_t length, Location location) {
    if (size_ + length + 1 > TEXT_STORE_BYTES) {
      throw RunError{ErrorNumber::OUT_OF_TEXT_SPACE, location};
    }
    text_[size_ + length] = LINE_END;
    size_ += length + 1;
  }

  MessageOutlet& outlet_;
  const MessageHeader& header_;
  const UniqueMarks& marks_;
  std::size_t closingStore_;      // the store of the closing lines, the stamp's room included
  std::string continuedClosing_;  // of a message that the next continues
  std::string lastClosing_;
  std::uint64_t part_ = 1;  // of the text, the message being built
  char* room_ = nullptr;
  char* text_ = nullptr;
  std::size_t size_ = 0;  // of the text
  int lineCount_ = 0;     // lines since the last close-off, the continuation opening's included
};

}  // namespace

std::uint64_t partsFor(std::uint64_t lines) {
  // The first part carries up to SPLIT_THRESHOLD + 1 lines, each further one as many less the two
  // of its continuation opening; a part is begun only for a line that follows.
  constexpr std::uint64_t FIRST = SPLIT_THRESHOLD + 1;
  constexpr std::uint64_t FURTHER = FIRST - 2;
  if (lines <= FIRST) return 1;
  return 1 + (lines - FIRST + FURTHER - 1) / FURTHER;
}

void convertListFile(ListReader& reader, const MessageHeader& header, MessageOutlet& outlet,
                     const UniqueMarks& marks) {
  MessageBuilder message(outlet, header, marks);
  while (!reader.atEnd()) {
    // A full message is closed off only once another line is known to follow: a text of 96
    // lines is one message, not one and a continuation that carries no line.
    if (message.lineCount() > SPLIT_THRESHOLD) message.closeOff(CloseOff::CONTINUED);
    message.addLines(reader);
  }
  // The last close-off comes even when no line is left for it, an empty list file included.
  message.closeOff(CloseOff::LAST);
}

}  // namespace tolbrix
