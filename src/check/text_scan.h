// Takes a message's text blocks apart into lines as they are read, hands the lines to the
// visitor and warns about the lines that boards and readers mishandle. It keeps a few bytes of
// each line and of the two lines before, however long the lines and the message are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check/body_key.h"
#include "check/packet_check.h"
#include "check/qwke_lines.h"
#include "check/return_key.h"
#include "platform/utf8.h"

namespace tolbrix::check {

// Whether a whole text is UTF-8 with at least one multi-byte character, read piece by piece
// with the check that decides a list file's encoding.
class Utf8Scan {
 public:
  // The bytes that stand at `offset` of the packet.
  void scan(std::string_view bytes, std::uint64_t offset);
  // A line end or the end of the text: a character cut there is no character.
  void breakText();
  // The offset of the first multi-byte character when the whole text is valid UTF-8 and holds
  // one; nothing otherwise.
  std::optional<std::uint64_t> firstMultiByte() const;

 private:
  Utf8Check check_;
  bool cut_ = false;  // a character was cut by a line end
  // The first byte beyond ASCII, which begins the first multi-byte character of a valid text.
  std::optional<std::uint64_t> first_;
};

class TextScan {
 public:
  // `toName` and `subject` are the header's, with which QWKE lines at the top must begin.
  TextScan(PacketVisitor& visitor, std::uint64_t message, std::uint64_t offset, TextWanted text,
           std::string_view toName, std::string_view subject);

  // The next bytes of the text blocks.
  void scan(std::string_view bytes);
  // After the last text block: gives the number of lines.
  std::uint64_t finish();
  // Complete once finish has been called.
  std::uint64_t bodyKey() const { return bodyKey_.value(); }
  const ReturnKey& returnKey() const { return returnKey_; }
  // The QWKE lines that open the text; known once finish has been called.
  const QwkeFields& qwkeFields();

 private:
  static constexpr std::size_t PREFIX_BYTES = 10;  // enough for "Subject:" and " * Origin:"

  struct Line {
    std::uint64_t number = 0;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::array<char, PREFIX_BYTES> prefix{};
    std::size_t prefixLength = 0;
    bool content = false;                         // a byte other than the fill's NUL and blank
    bool blank = true;                            // only blanks, tabs and NUL bytes
    std::optional<std::uint64_t> carriageReturn;  // the offset of its first CR

    std::string_view head() const { return {prefix.data(), prefixLength}; }
  };
  // Where a line stands: the last and the one before it are judged differently.
  enum class Place { EARLIER, SECOND_TO_LAST, LAST };

  static bool isClosingSeparator(const Line& line);
  void takePiece(std::string_view piece);
  void giveText(std::string_view piece);
  void giveBlanks(std::uint64_t count);
  void endLine();
  void completeLine();
  void judge(const Line& line, Place place);
  void judgeText(const Line& line, Place place);
  void warnOfHeaderLine(const Line& line);
  void warnOfTearLine(const Line& line, Place place);
  void warnOfOriginLine(const Line& line, Place place);
  void warn(WarningKind kind, std::uint64_t offset, std::string text);

  PacketVisitor& visitor_;
  std::uint64_t message_;
  std::string toName_;
  std::string subject_;
  std::string head_;  // the first QWKE_HEAD_BYTES of the text, where QWKE lines can stand
  std::optional<QwkeFields> qwkeFields_;  // decided when the first line is judged
  TextWanted wanted_;
  std::uint64_t textStart_;     // of the first byte of the text
  std::uint64_t offset_;        // of the next byte
  Line line_;                   // the line being read
  std::uint64_t withheld_ = 0;  // trailing NULs and blanks of the line, not yet given
  std::uint64_t lines_ = 0;
  std::array<Line, 2> waiting_{};  // completed lines judged once it is known where they stand
  std::size_t waitingCount_ = 0;
  std::uint64_t leadingBlankLines_ = 0;
  std::uint64_t leadingBlanksStart_ = 0;  // behind the QWKE lines, if there are any
  bool pastLeadingBlanks_ = false;
  bool closingAlone_ = false;        // the first line with text is the closing separator
  std::uint64_t linesWithText_ = 0;  // judged so far, blank lines left out
  bool carriageReturnWarned_ = false;
  BodyKey bodyKey_;
  ReturnKey returnKey_;
  Utf8Scan utf8_;
  // What utf8_ was at the end of the line before the last ended, and at the end of the last.
  std::array<Utf8Scan, 2> utf8AtLineEnds_{};
};

}  // namespace tolbrix::check
