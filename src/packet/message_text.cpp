#include "packet/message_text.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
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
  MessageBuilder(MessageOutlet& outlet, const MessageHeader& header, const UniqueMarks& marks,
                 const QwkeLines& qwke)
      : outlet_(outlet),
        header_(header),
        marks_(marks),
        qwkeTo_(longest(qwke.toName)),
        qwkeSubject_(longest(qwke.subject)),
        // The stamp does not take the lines' room.
        stampRoom_(marks.stamp.empty() ? 0 : STAMP_BYTES + 1) {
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
    const LinesCopied copied = reader.copyLines(text_ + size_, linesStore_ - size_,
                                                static_cast<std::size_t>(FULL_LINES - lineCount_));
    if (copied.lines > 0) {
      size_ += copied.bytes;
      lineCount_ += static_cast<int>(copied.lines);
      return;
    }
    endLine(reader.copyLine(text_ + size_), Location::MESSAGE_LINE, linesStore_);
    ++lineCount_;
  }

  // Closes the message off and hands it to the outlet. A message that the next one continues
  // gets the continuation note, and the next is opened with the continuation opening.
  void closeOff(CloseOff closeOff) {
    const bool continues = closeOff == CloseOff::CONTINUED;
    const std::optional<PartNumber> number = partNumber(continues);
    // The first part of a text of unknown length learns here whether it is a part at all, and
    // so whether its subject is cut by a number.
    if (number && marks_.numbering == PartNumbering::RUNNING && part_ == 1) {
      replaceOpening(openingLines(number));
    }
    // The continuation note, the stamp of /U, the separator and the tagline, each with its
    // LINE_END: they fit if the last of them fits, the stamp in a room of its own.
    const std::string& closing = continues ? continuedClosing_ : lastClosing_;
    if (size_ + closing.size() > linesStore_ + stampRoom_) {
      throw RunError{ErrorNumber::OUT_OF_TEXT_SPACE, Location::MESSAGE_CLOSING};
    }
    std::copy(closing.begin(), closing.end(), text_ + size_);
    size_ += closing.size();

    // The room behind the store holds a whole line, so the fill always fits in it.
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
  // The most of a value that a QWKE line carries, so that the lines never outgrow their room.
  static std::string_view longest(std::string_view value) {
    return value.substr(0, qwke::LONGEST_VALUE);
  }

  void open() {
    room_ = outlet_.messageRoom();
    text_ = room_ + BLOCK_SIZE;
    size_ = 0;
    lineCount_ = 0;
    openingSize_ = 0;
    replaceOpening(openingLines(openingNumber()));
  }

  // The QWKE lines at the very top of the text of a part with the number, in the order the
  // readers expect, then the empty line that ends them: the addressee's, and the subject's
  // when the header cuts more than blanks of the subject, the number's cut included.
  std::string openingLines(std::optional<PartNumber> number) const {
    if (qwkeTo_.empty() && qwkeSubject_.empty()) return {};
    const std::string suffix = number ? partSuffix(*number) : std::string();
    const bool subjectLine = headerCutsSubject(qwkeSubject_, suffix);
    std::string lines;
    if (qwkeTo_.empty() && !subjectLine) return lines;
    const auto line = [&lines](std::initializer_list<std::string_view> pieces) {
      for (const std::string_view piece : pieces)
        lines.append(piece);
      lines.push_back(LINE_END);
    };
    if (!qwkeTo_.empty()) line({qwke::TO, qwkeTo_});
    if (subjectLine) line({qwke::SUBJECT, qwkeSubject_, suffix});
    line({});
    return lines;
  }

  // Puts the QWKE lines in the place of those at the top of the text, moving what follows.
  // They are no list lines: they count neither towards the split nor against the store, and
  // their room lies beside it, however long they grow.
  void replaceOpening(std::string_view opening) {
    std::memmove(text_ + opening.size(), text_ + openingSize_, size_ - openingSize_);
    std::copy(opening.begin(), opening.end(), text_);
    size_ = size_ - openingSize_ + opening.size();
    openingSize_ = opening.size();
    linesStore_ = TEXT_STORE_BYTES + openingSize_;
  }

  // The number of the part being opened as its subject line shows it; none for a text of one
  // part, and none yet for the first part of a text of unknown length.
  std::optional<PartNumber> openingNumber() const {
    switch (marks_.numbering) {
      case PartNumbering::NONE:
        return std::nullopt;
      case PartNumbering::RUNNING:
        if (part_ == 1) return std::nullopt;
        return PartNumber{part_, 0};
      case PartNumbering::OF_PARTS:
        if (marks_.parts == 1) return std::nullopt;
        return PartNumber{part_, marks_.parts};
    }
    return std::nullopt;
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
    endLine(line.size(), location, linesStore_ + stampRoom_);
  }

  // The line has been put behind the text, where the room has space for a whole line however
  // full the store is; it counts once it is known to fit.
  void endLine(std::size_t length, Location location, std::size_t store) {
    if (size_ + length + 1 > store) {
      throw RunError{ErrorNumber::OUT_OF_TEXT_SPACE, location};
    }
    text_[size_ + length] = LINE_END;
    size_ += length + 1;
  }

  MessageOutlet& outlet_;
  const MessageHeader& header_;
  const UniqueMarks& marks_;
  std::string_view qwkeTo_;
  std::string_view qwkeSubject_;
  std::size_t stampRoom_;         // behind the store, for the closing lines
  std::size_t linesStore_ = 0;    // of this message's lines: the store and the QWKE lines' room
  std::size_t openingSize_ = 0;   // the QWKE lines at the top of the text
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
                     const UniqueMarks& marks, const QwkeLines& qwke) {
  MessageBuilder message(outlet, header, marks, qwke);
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
