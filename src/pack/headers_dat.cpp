#include "pack/headers_dat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include "check/packet_check.h"
#include "check/qwke_lines.h"
#include "pack/pack_causes.h"
#include "packet/layout.h"
#include "platform/cp437.h"

namespace tolbrix::pack {
namespace {

constexpr std::string_view CRLF = "\r\n";
// Of a line of HEADERS.DAT, what is kept: enough for any section name and Conference line.
constexpr std::size_t KEPT_LINE_BYTES = 256;

[[noreturn]] void packetChanged() {
  throw std::runtime_error("a packet no longer holds the messages it held when it was checked");
}

// A value on a line of its own: a line end in it would end it there and make the rest a line
// of its own.
std::string oneLine(std::string_view value) {
  std::string line(value);
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

std::string hexadecimal(std::uint64_t value) {
  std::array<char, 16> digits{};
  // Sixteen digits hold the largest 64-bit value, so to_chars cannot run out of room. It writes
  // lower case without leading zeros: 128 gives "80".
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
  return {digits.data(), end};
}

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The whole text must be the number: "12x", an empty text and a value too large for Number all
// give nothing.
template <typename Number>
std::optional<Number> numberIn(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The lines of a file, each with the first KEPT_LINE_BYTES of its bytes, read in pieces.
class LineReader {
 public:
  explicit LineReader(tool::ByteReader& file) : file_(file) { file_.rewind(); }

  // The next line without its LF and a CR before it; nothing at the end of the file.
  std::optional<std::string> next() {
    std::string line;
    bool any = false;
    for (;;) {
      if (at_ == got_) {
        got_ = file_.read(buffer_.data(), buffer_.size());
        at_ = 0;
        if (got_ == 0) break;
        // Kept apart from the buffer because the read that finds the end of the file sets got_ to
        // 0.
        last_ = buffer_[got_ - 1];
      }
      any = true;
      const char* const start = buffer_.data() + at_;
      const char* const stop = buffer_.data() + got_;
      const char* const end = std::find(start, stop, '\n');
      // Bytes past the limit are dropped, but the search for the LF still passes over them, so a
      // long line remains one line. The line never grows beyond KEPT_LINE_BYTES, so the
      // subtraction cannot wrap.
      line.append(start,
                  std::min(static_cast<std::size_t>(end - start), KEPT_LINE_BYTES - line.size()));
      at_ = static_cast<std::size_t>(end - buffer_.data());
      // Short of got_, at_ stands on an LF; otherwise the line goes on in the next piece. The CR
      // is looked for in the line, not in the buffer, so it is found even when the LF opens a new
      // piece.
      if (at_ < got_) {
        ++at_;
        if (line.ends_with('\r')) line.pop_back();
        return line;
      }
    }
    // Tells the end of the file from a last line without LF: "a\nb" gives "a", "b" and then
    // nothing.
    if (!any) return std::nullopt;
    return line;
  }

  // Whether the file's last byte ends a line (true for an empty file); known at its end.
  bool endsWithLineEnd() const { return last_ == '\n'; }

 private:
  tool::ByteReader& file_;
  std::array<char, 4096> buffer_{};
  std::size_t at_ = 0;
  std::size_t got_ = 0;
  char last_ = '\n';
};

[[noreturn]] void refuse(const std::string& what, const std::string& fault) {
  throw PackStopped(PackCause::HEADERS_UNSOUND, what + " " + fault);
}

// The offset that a section's name gives, when it is one: "[80]", "[1a0]". A board looks a
// message's section up by its offset in lower-case hexadecimal, as printf's %x gives it, so a
// name in hexadecimal digits written any other way ("[080]", "[1A0]", "[ 1a0 ]") names no
// message's section that it finds, and is refused: the message would be lost.
std::optional<std::uint64_t> sectionOffset(std::string_view line, const std::string& what) {
  const std::string_view name = line.substr(1, line.size() - 2);
  const std::optional<std::uint64_t> offset = numberIn<std::uint64_t>(trimmed(name), 16);
  if (offset && name != hexadecimal(*offset)) {
    refuse(what, "holds a section [" + std::string(name) +
                     "], which Synchronet would not find: it looks up the section of the "
                     "message at that offset as [" +
                     hexadecimal(*offset) +
                     "], in lower-case hexadecimal without blanks or "
                     "leading zeros");
  }
  return offset;
}

std::string messageName(const MessageHead& head) {
  return "message " + std::to_string(head.number) + " (offset " + std::to_string(head.offset) +
         ", [" + hexadecimal(head.offset) + "])";
}

}  // namespace

void MessageHeads::rewind() {
  packet_.rewind();
  // Offset 0 makes next() pass over the identification block again.
  offset_ = 0;
  number_ = 0;
}

// A read may give fewer bytes than asked, so it is repeated until the count is reached. The packet
// ending first means that it has changed.
void MessageHeads::take(char* buffer, std::uint64_t count) {
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t got = packet_.read(buffer + done, static_cast<std::size_t>(count - done));
    if (got == 0) packetChanged();
    done += got;
  }
  offset_ += count;
}

void MessageHeads::passOver(std::uint64_t count) {
  std::array<char, 4096> scratch{};
  while (count > 0) {
    const std::uint64_t now = std::min<std::uint64_t>(count, scratch.size());
    // Going through take keeps offset_ in step with the reader.
    take(scratch.data(), now);
    count -= now;
  }
}

std::optional<MessageHead> MessageHeads::next() {
  const std::uint64_t size = packet_.size();
  if (offset_ == 0) {
    if (size < BLOCK_SIZE) return std::nullopt;
    passOver(BLOCK_SIZE);  // the identification block
  }
  if (offset_ == size) return std::nullopt;
  std::array<char, BLOCK_SIZE> block{};
  const std::uint64_t offset = offset_;
  if (size - offset_ < BLOCK_SIZE) packetChanged();
  take(block.data(), BLOCK_SIZE);
  const std::string_view header(block.data(), block.size());
  const std::optional<long> blocks = check::blockCountOf(header);
  // The count includes the header block: with blocks of 128 bytes, a count of 3 means 256 bytes of
  // text. The header has been taken already, so the text is measured against what is left after
  // it.
  if (!blocks || *blocks < 2 ||
      static_cast<std::uint64_t>(*blocks - 1) * BLOCK_SIZE > size - offset_) {
    packetChanged();
  }
  const std::uint64_t textBytes = static_cast<std::uint64_t>(*blocks - 1) * BLOCK_SIZE;
  // The start of the text is kept for its QWKE lines and the rest is passed over, which leaves
  // offset_ at the next message's header.
  std::string top(std::min<std::uint64_t>(textBytes, check::QWKE_HEAD_BYTES), '\0');
  take(top.data(), top.size());
  passOver(textBytes - top.size());

  const check::CheckedMessage fields =
      check::headerOf(header, ++number_, offset, static_cast<int>(*blocks));
  check::QwkeFields qwke = check::qwkeLinesOf(top, fields.toName, fields.subject);
  // A value from a QWKE line takes the place of the header's field; without one the header's
  // stands.
  return MessageHead{number_, offset, fields.conferenceNumber,
                     std::move(qwke.toName).value_or(fields.toName),
                     std::move(qwke.subject).value_or(fields.subject)};
}

// The section is named by the offset passed in, not by head.offset, since SectionBytes shifts it
// by its base.
std::string sectionOf(std::uint64_t offset, const MessageHead& head) {
  std::string section = "[" + hexadecimal(offset) + "]";
  section += CRLF;
  // The texts are code page 437 bytes, as the header's are.
  section += "Utf8: false";
  section += CRLF;
  section += "Conference: " + std::to_string(head.conference);
  section += CRLF;
  section += "Subject: " + oneLine(head.subject);
  section += CRLF;
  section += "To: " + oneLine(head.toName);
  section += CRLF;
  section += CRLF;
  return section;
}

// The size is found by building each section once and adding up the lengths, then the walk starts
// over for read(). With a base of 1024, the message at offset 128 gets the section [480], which is
// 1152 in hex.
SectionBytes::SectionBytes(tool::ByteReader& packet, std::uint64_t base, std::string lead)
    : heads_(packet), base_(base), lead_(std::move(lead)) {
  size_ = lead_.size();
  while (const std::optional<MessageHead> head = heads_.next())
    size_ += sectionOf(base_ + head->offset, *head).size();
  rewind();
}

void SectionBytes::rewind() {
  heads_.rewind();
  pending_ = lead_;
  given_ = 0;
}

// One section at a time is held in pending_, and given_ marks how much of it has been handed out,
// so a section may be split over several calls. Fewer bytes than asked for means that the messages
// have ended.
std::size_t SectionBytes::read(char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (given_ == pending_.size()) {
      const std::optional<MessageHead> head = heads_.next();
      if (!head) break;
      pending_ = sectionOf(base_ + head->offset, *head);
      given_ = 0;
    }
    const std::size_t now = std::min(count - done, pending_.size() - given_);
    std::copy_n(pending_.data() + given_, now, buffer + done);
    given_ += now;
    done += now;
  }
  return done;
}

std::string checkHeaders(tool::ByteReader& headers, tool::ByteReader& messages,
                         const std::string& what) {
  MessageHeads heads(messages);
  std::optional<MessageHead> wanting = heads.next();  // the next message to have its section
  std::optional<MessageHead> current;                 // the message whose section is read
  LineReader lines(headers);
  while (const std::optional<std::string> line = lines.next()) {
    const std::string_view text = trimmed(*line);
    if (text.starts_with('[') && text.ends_with(']')) {
      current.reset();
      const std::optional<std::uint64_t> offset = sectionOffset(text, what);
      if (!offset) continue;  // no message's section
      if (!wanting || *offset < wanting->offset) {
        refuse(what, "holds a section [" + hexadecimal(*offset) +
                         "] where no message is next (the sections follow the order of the "
                         "messages): a board would take it for another message's");
      }
      if (*offset > wanting->offset) {
        refuse(what, "has no section for " + messageName(*wanting) +
                         ", which Synchronet would not import");
      }
      current = std::move(wanting);
      wanting = heads.next();
      continue;
    }
    const std::size_t separator = text.find_first_of(":=");
    if (!current || separator == std::string_view::npos ||
        upperCaseCp437(trimmed(text.substr(0, separator))) != "CONFERENCE") {
      continue;
    }
    // A board reads the number as strtoul(value, 0, 0) does, a leading 0 as octal and 0x as
    // hexadecimal: only the plain decimal form reads as the header's number.
    const std::string_view value = trimmed(text.substr(separator + 1));
    const std::string plain = std::to_string(current->conference);
    if (value != plain) {
      const bool sameNumber = numberIn<int>(value, 10) == current->conference;
      refuse(what, "gives the conference " + check::shownBytes(value) + " in its section for " +
                       messageName(*current) + ", whose header gives " + plain +
                       (sameNumber ? ", which Synchronet reads as " + plain +
                                         " only in plain decimal (a leading 0 makes it octal)"
                                   : "") +
                       ": Synchronet would drop it");
    }
  }
  if (wanting) {
    refuse(what,
           "has no section for " + messageName(*wanting) + ", which Synchronet would not import");
  }
  return lines.endsWithLineEnd() ? "" : std::string(CRLF);
}

}  // namespace tolbrix::pack
