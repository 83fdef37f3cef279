#include "check/text_scan.h"

#include <algorithm>
#include <string>

#include "packet/layout.h"
#include "platform/cp437.h"

namespace tolbrix::check {
namespace {

constexpr std::string_view FILL_BYTES{" \0", 2};
constexpr std::string_view BLANK_BYTES{" \t\0", 3};

struct HeaderWord {
  std::string_view word;  // upper case
  std::string_view field;
};

// Lines that many readers and boards take for a header line of their own format.
constexpr std::array<HeaderWord, 3> HEADER_WORDS = {{
    {"TO:", "the addressee"},
    {"FROM:", "the sender"},
    {"SUBJECT:", "the subject"},
}};
// Only the first three lines that are not blank are taken so: some boards read header lines on
// after empty lines, others skip empty lines at the top.
constexpr std::uint64_t HEADER_LINES = 3;
constexpr char CONTROL_A = '\x01';
constexpr std::string_view ORIGIN = " * Origin:";

bool startsWithIgnoringCase(std::string_view text, std::string_view upperWord) {
  return upperCaseCp437(text.substr(0, upperWord.size())) == upperWord;
}

std::string lineName(std::uint64_t number) {
  return "line " + std::to_string(number);
}

}  // namespace

void Utf8Scan::scan(std::string_view bytes, std::uint64_t offset) {
  if (!first_) {
    const auto high = std::find_if(bytes.begin(), bytes.end(), [](char byte) {
      return static_cast<unsigned char>(byte) >= 0x80;
    });
    if (high != bytes.end()) first_ = offset + static_cast<std::uint64_t>(high - bytes.begin());
  }
  check_.feed(bytes);
}

void Utf8Scan::breakText() {
  cut_ = cut_ || !check_.whole();
}

std::optional<std::uint64_t> Utf8Scan::firstMultiByte() const {
  return !cut_ && check_.whole() ? first_ : std::nullopt;
}

TextScan::TextScan(PacketVisitor& visitor, std::uint64_t message, std::uint64_t offset,
                   TextWanted text, std::string_view toName, std::string_view subject)
    : visitor_(visitor),
      message_(message),
      toName_(toName),
      subject_(subject),
      wanted_(text),
      textStart_(offset),
      offset_(offset) {
  line_.start = offset;
}

const QwkeFields& TextScan::qwkeFields() {
  // Asked first when the first line is judged: by then the lines that can be QWKE lines are
  // all in the head, or the text has ended.
  if (!qwkeFields_) qwkeFields_ = qwkeLinesOf(head_, toName_, subject_);
  return *qwkeFields_;
}

bool TextScan::isClosingSeparator(const Line& line) {
  return line.length == 3 && line.head() == "---";
}

void TextScan::scan(std::string_view bytes) {
  if (head_.size() < QWKE_HEAD_BYTES) head_.append(bytes.substr(0, QWKE_HEAD_BYTES - head_.size()));
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(LINE_END);
    takePiece(bytes.substr(0, end));
    if (end == std::string_view::npos) return;
    endLine();
    bytes.remove_prefix(end + 1);
  }
}

void TextScan::takePiece(std::string_view piece) {
  if (piece.empty()) return;
  utf8_.scan(piece, offset_);
  bodyKey_.add(piece);
  returnKey_.add(piece);
  if (!line_.carriageReturn) {
    if (const std::size_t at = piece.find('\r'); at != std::string_view::npos) {
      line_.carriageReturn = offset_ + at;
    }
  }
  const std::size_t copied = std::min(PREFIX_BYTES - line_.prefixLength, piece.size());
  std::copy_n(piece.data(), copied, line_.prefix.data() + line_.prefixLength);
  line_.prefixLength += copied;
  if (line_.blank) line_.blank = piece.find_first_not_of(BLANK_BYTES) == std::string_view::npos;
  line_.length += piece.size();
  offset_ += piece.size();

  // Trailing NULs and blanks wait: behind the last line end they are the fill, not text.
  const std::size_t last = piece.find_last_not_of(FILL_BYTES);
  if (last == std::string_view::npos) {
    withheld_ += piece.size();
    return;
  }
  line_.content = true;
  if (wanted_ == TextWanted::YES) {
    giveBlanks(withheld_);
    giveText(piece.substr(0, last + 1));
  }
  withheld_ = piece.size() - last - 1;
}

void TextScan::giveText(std::string_view piece) {
  if (piece.find('\0') == std::string_view::npos) {
    visitor_.textPiece(piece);
    return;
  }
  std::string blanked(piece);
  std::replace(blanked.begin(), blanked.end(), '\0', ' ');
  visitor_.textPiece(blanked);
}

void TextScan::giveBlanks(std::uint64_t count) {
  static const std::string BLANKS(256, ' ');
  for (; count > 0;) {
    const std::size_t now = std::min<std::uint64_t>(count, BLANKS.size());
    visitor_.textPiece(std::string_view(BLANKS).substr(0, now));
    count -= now;
  }
}

void TextScan::endLine() {
  utf8_.breakText();
  bodyKey_.endLine();
  returnKey_.endLine();
  utf8AtLineEnds_[0] = utf8AtLineEnds_[1];
  utf8AtLineEnds_[1] = utf8_;
  if (wanted_ == TextWanted::YES) {
    giveBlanks(withheld_);
    visitor_.lineEnds();
  }
  withheld_ = 0;
  completeLine();
  ++offset_;  // the 0xE3
  line_ = Line{};
  line_.start = offset_;
}

std::uint64_t TextScan::finish() {
  utf8_.breakText();
  bodyKey_.endLine();
  returnKey_.endLine();
  // The text before the last line, for a message that ends with a tagline.
  const Utf8Scan beforeLastLine = line_.content ? utf8AtLineEnds_[1] : utf8AtLineEnds_[0];
  if (line_.content) {
    // A last line without 0xE3 ends at its last byte before the fill.
    line_.length -= withheld_;
    line_.prefixLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(line_.prefixLength, line_.length));
    if (wanted_ == TextWanted::YES) visitor_.lineEnds();
    completeLine();
  }
  if (waitingCount_ == 2) {
    judge(waiting_[0], Place::SECOND_TO_LAST);
    judge(waiting_[1], Place::LAST);
  } else if (waitingCount_ == 1) {
    judge(waiting_[0], Place::LAST);
  }
  if (!pastLeadingBlanks_ && (closingAlone_ || leadingBlankLines_ == 0)) {
    // A nightly job whose report came out empty still posts its closing lines.
    warn(WarningKind::NO_TEXT, textStart_,
         closingAlone_ ? "the message has no text, only the closing \"---\" and tagline"
                       : "the message has no text");
  } else if (!pastLeadingBlanks_) {
    warn(WarningKind::BLANK_TEXT, leadingBlanksStart_,
         "the text is nothing but blank lines, which some boards and readers drop");
  }
  // A tagline is the writing program's, not the author's text: tolbrix's own has code page 437
  // bytes that are not UTF-8, and would hide a text that is.
  const bool tagline = waitingCount_ == 2 && isClosingSeparator(waiting_[0]);
  const Utf8Scan& text = tagline ? beforeLastLine : utf8_;
  if (const std::optional<std::uint64_t> first = text.firstMultiByte()) {
    warn(WarningKind::UTF8_TEXT, *first,
         "the text is UTF-8 with characters of more than one byte, which boards and readers of "
         "code page 437 show as mojibake");
  }
  return lines_;
}

void TextScan::completeLine() {
  line_.number = ++lines_;
  // A line is judged when two more have come, or at the end, when its place is known.
  if (waitingCount_ == 2) {
    judge(waiting_[0], Place::EARLIER);
    waiting_[0] = waiting_[1];
    waitingCount_ = 1;
  }
  waiting_[waitingCount_++] = line_;
}

void TextScan::judge(const Line& line, Place place) {
  // The QWKE lines are the header's own fields, which no reader takes for text.
  if (line.number > qwkeFields().lines) judgeText(line, place);
  if (line.carriageReturn && !carriageReturnWarned_) {
    carriageReturnWarned_ = true;
    warn(WarningKind::CARRIAGE_RETURN, *line.carriageReturn,
         lineName(line.number) +
             " holds a CR (0x0D), where some importers end a line and Synchronet ends a header "
             "line");
  }
}

void TextScan::judgeText(const Line& line, Place place) {
  if (!pastLeadingBlanks_) {
    if (line.blank) {
      if (leadingBlankLines_++ == 0) leadingBlanksStart_ = line.start;
      return;
    }
    // The closing lines with nothing but blank lines before them: a message without text, which
    // is warned of once the text ends.
    if (closingAlone_ || (place == Place::SECOND_TO_LAST && isClosingSeparator(line))) {
      closingAlone_ = true;
      return;
    }
    pastLeadingBlanks_ = true;
    if (leadingBlankLines_ > 0) {
      warn(WarningKind::LEADING_BLANK_LINES, leadingBlanksStart_,
           "the text begins with " +
               (leadingBlankLines_ == 1 ? std::string("a blank line")
                                        : std::to_string(leadingBlankLines_) + " blank lines") +
               ", which some boards and readers drop");
    }
  }
  if (!line.blank && ++linesWithText_ <= HEADER_LINES) warnOfHeaderLine(line);
  warnOfTearLine(line, place);
  warnOfOriginLine(line, place);
}

void TextScan::warnOfHeaderLine(const Line& line) {
  const std::string_view head = line.head();
  for (const HeaderWord& header : HEADER_WORDS) {
    if (!startsWithIgnoringCase(head, header.word)) continue;
    warn(WarningKind::HEADER_LINE, line.start,
         lineName(line.number) + " begins with " + shownBytes(head.substr(0, header.word.size())) +
             ", which many readers and boards take as a header line: the line "
             "disappears and its value replaces " +
             std::string(header.field));
    return;
  }
  if (head.starts_with('@') || head.starts_with(CONTROL_A)) {
    warn(WarningKind::CONTROL_LINE, line.start,
         lineName(line.number) + " begins with " +
             (head[0] == '@' ? std::string("\"@\"") : std::string("Ctrl-A")) +
             ", which some boards and readers take as a control line and drop");
  }
}

void TextScan::warnOfTearLine(const Line& line, Place place) {
  const std::string_view head = line.head();
  const bool separator = isClosingSeparator(line);
  std::string what;
  if (separator || (line.length == 3 && head == "-- ")) {
    what = " is " + shownBytes(head);
  } else if (head.starts_with("--- ")) {
    what = " begins with \"--- \"";
  } else {
    return;
  }
  // Nothing is lost behind the last line, and a "---" before it is the closing separator that
  // comes before the tagline.
  if (place == Place::LAST || (place == Place::SECOND_TO_LAST && separator)) return;
  warn(WarningKind::TEAR_LINE, line.start,
       lineName(line.number) + what +
           ", which some boards take as a tear line: they drop every later line but "
           "an origin line");
}

void TextScan::warnOfOriginLine(const Line& line, Place place) {
  if (place == Place::LAST || !line.head().starts_with(ORIGIN)) return;
  warn(WarningKind::ORIGIN_LINE, line.start,
       lineName(line.number) + " begins with " + shownBytes(ORIGIN) +
           ", which ENiGMA\xAB and FidoNet gates take as the origin line of the "
           "message: they cut or move what follows it");
}

void TextScan::warn(WarningKind kind, std::uint64_t offset, std::string text) {
  visitor_.finding({Severity::WARNING, offset, message_, std::move(text), kind});
}

}  // namespace tolbrix::check
