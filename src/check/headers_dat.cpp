#include "check/headers_dat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include "check/packet_check.h"
#include "check/qwke_lines.h"
#include "packet/layout.h"
#include "platform/cp437.h"

namespace tolbrix::check {
namespace {

constexpr std::string_view CRLF = "\r\n";
// Of a line of HEADERS.DAT, what is kept: enough for any section name and Conference line.
constexpr std::size_t KEPT_LINE_BYTES = 256;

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
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
  return {digits.data(), end};
}

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

template <typename Number>
std::optional<Number> numberIn(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The lines of a file, each with the first KEPT_LINE_BYTES of its bytes, read in pieces.
class LinesOf {
 public:
  explicit LinesOf(tool::ByteReader& file) : file_(file) { file_.rewind(); }

  // The next line without its LF and a CR before it; nothing at the end of the file.
  std::optional<std::string> next() {
    std::string line;
    bool any = false;
    for (;;) {
      if (at_ == got_) {
        got_ = file_.read(buffer_.data(), buffer_.size());
        at_ = 0;
        if (got_ == 0) break;
        last_ = buffer_[got_ - 1];
      }
      any = true;
      const char* const start = buffer_.data() + at_;
      const char* const stop = buffer_.data() + got_;
      const char* const end = std::find(start, stop, '\n');
      line.append(start,
                  std::min(static_cast<std::size_t>(end - start), KEPT_LINE_BYTES - line.size()));
      at_ = static_cast<std::size_t>(end - buffer_.data());
      if (at_ < got_) {
        ++at_;
        if (line.ends_with('\r')) line.pop_back();
        return line;
      }
    }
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
  throw HeadersUnsound(what + " " + fault);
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

std::string messageName(std::uint64_t number, std::uint64_t offset) {
  return "message " + std::to_string(number) + " (offset " + std::to_string(offset) + ", [" +
         hexadecimal(offset) + "])";
}

// The date and time of a header, MM-DD-YY and HH:MM, as YYMMDDHHMM.
std::string stampOf(const CheckedMessage& message) {
  const std::string& date = message.date;
  const std::string& time = message.time;
  if (date.size() != 8 || time.size() != 5) return oneLine(date + time);
  return date.substr(6, 2) + date.substr(0, 2) + date.substr(3, 2) + time.substr(0, 2) +
         time.substr(3, 2);
}

}  // namespace

std::string sectionOf(std::uint64_t offset, const CheckedMessage& message, std::string_view id) {
  std::string section = "[" + hexadecimal(offset) + "]";
  section += CRLF;
  // The texts are code page 437 bytes, as the header's are.
  section += "Utf8: false";
  section += CRLF;
  section += "Conference: " + std::to_string(message.conferenceNumber);
  section += CRLF;
  section += "Subject: " + oneLine(message.subject);
  section += CRLF;
  section += "To: " + oneLine(message.toName);
  section += CRLF;
  // The id as a Message-ID takes it: printable ASCII that neither ends it nor splits it.
  std::string host(id);
  std::replace_if(
      host.begin(), host.end(),
      [](char c) { return c <= ' ' || c > '~' || c == '<' || c == '>' || c == '@'; }, '_');
  section += "Message-ID: <" + hexadecimal(offset) + "." +
             std::to_string(message.conferenceNumber) + "." + stampOf(message) + "@" + host + ">";
  section += CRLF;
  section += CRLF;
  return section;
}

// Keeps the section of each message as the walk ends it.
class SectionBytes::Sections final : public PacketVisitor {
 public:
  Sections(std::uint64_t base, std::string id) : base_(base), id_(std::move(id)) {}

  void packetId(std::string_view /*id*/) override {}
  void finding(const Finding& /*finding*/) override {}
  void messageEnds(const CheckedMessage& message) override {
    pending = sectionOf(base_ + message.offset, message, id_);
    given = 0;
  }

  std::string pending;  // of the section being given
  std::size_t given = 0;

 private:
  std::uint64_t base_;
  std::string id_;
};

SectionBytes::SectionBytes(tool::ByteReader& packet, std::uint64_t base, std::string lead,
                           std::string id, std::uint64_t bytes)
    : sections_(std::make_unique<Sections>(base, std::move(id))),
      walk_(packet, *sections_),
      lead_(std::move(lead)),
      size_(lead_.size() + bytes) {
  rewind();
}

SectionBytes::~SectionBytes() = default;

void SectionBytes::rewind() {
  walk_.restart();
  sections_->pending = lead_;
  sections_->given = 0;
  given_ = 0;
}

std::size_t SectionBytes::read(char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    Sections& sections = *sections_;
    if (sections.given == sections.pending.size()) {
      sections.pending.clear();
      sections.given = 0;
      // A step that ends no message (a problem that stops the walk) gives nothing.
      if (!walk_.step() || sections.pending.empty()) break;
    }
    const std::size_t now = std::min(count - done, sections.pending.size() - sections.given);
    std::copy_n(sections.pending.data() + sections.given, now, buffer + done);
    sections.given += now;
    done += now;
  }
  given_ += done;
  if (given_ > size_ || (done < count && given_ != size_)) {
    throw std::runtime_error("a packet no longer holds the messages it held when it was checked");
  }
  return done;
}

class HeadersCheck::Lines : public LinesOf {
 public:
  using LinesOf::LinesOf;
};

HeadersCheck::HeadersCheck(tool::ByteReader& headers, std::string what)
    : lines_(std::make_unique<Lines>(headers)), what_(std::move(what)) {}

HeadersCheck::~HeadersCheck() = default;

void HeadersCheck::fail(std::string fault) {
  if (!fault_) fault_ = what_ + " " + std::move(fault);
}

void HeadersCheck::readToSection() {
  while (!fault_ && !section_ && !ended_) {
    const std::optional<std::string> line = lines_->next();
    if (!line) {
      ended_ = true;
      return;
    }
    const std::string_view text = trimmed(*line);
    if (text.starts_with('[') && text.ends_with(']')) {
      current_.reset();
      try {
        section_ = sectionOffset(text, what_);
      } catch (const HeadersUnsound& stopped) {
        fault_ = stopped.what();
      }
      continue;  // a section that names no offset is no message's
    }
    const std::size_t separator = text.find_first_of(":=");
    if (!current_ || separator == std::string_view::npos ||
        upperCaseCp437(trimmed(text.substr(0, separator))) != "CONFERENCE") {
      continue;
    }
    // A board reads the number as strtoul(value, 0, 0) does, a leading 0 as octal and 0x as
    // hexadecimal: only the plain decimal form reads as the header's number.
    const std::string_view value = trimmed(text.substr(separator + 1));
    const std::string plain = std::to_string(current_->conference);
    if (value != plain) {
      const bool sameNumber = numberIn<int>(value, 10) == current_->conference;
      fail("gives the conference " + shownBytes(value) + " in its section for " +
           messageName(current_->number, current_->offset) + ", whose header gives " + plain +
           (sameNumber ? ", which Synchronet reads as " + plain +
                             " only in plain decimal (a leading 0 makes it octal)"
                       : "") +
           ": Synchronet would drop it");
    }
  }
}

void HeadersCheck::message(const CheckedMessage& message) {
  readToSection();
  if (fault_) return;
  const std::string name = messageName(message.number, message.offset);
  if (!section_ || *section_ > message.offset) {
    fail("has no section for " + name + ", which Synchronet would not import");
    return;
  }
  if (*section_ < message.offset) {
    fail("holds a section [" + hexadecimal(*section_) +
         "] where no message is next (the sections follow the order of the messages): a board "
         "would take it for another message's");
    return;
  }
  current_ = Expected{message.number, message.offset, message.conferenceNumber};
  section_.reset();
}

std::string HeadersCheck::finish() {
  readToSection();
  if (!fault_ && section_) {
    fail("holds a section [" + hexadecimal(*section_) +
         "] where no message is next (the sections follow the order of the messages): a board "
         "would take it for another message's");
  }
  if (fault_) throw HeadersUnsound(*fault_);
  return lines_->endsWithLineEnd() ? "" : std::string(CRLF);
}

}  // namespace tolbrix::check
