// The checker's walk through any bytes, read in pieces of any size, held against the plain
// rules of the format; and its reports, which must stay printable and parse.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "check/check_report.h"
#include "check/packet_check.h"
#include "fuzz_check.h"
#include "packet/layout.h"
#include "support/in_memory.h"

using namespace tolbrix;
using namespace tolbrix::check;

namespace {

struct Message {
  CheckedMessage summary;
  std::string text;  // its lines, each ended by "\n"
};

class Recorder final : public PacketVisitor {
 public:
  void packetId(std::string_view id) override {
    FUZZ_CHECK(!started);
    started = true;
    packet = id;
  }
  void finding(const Finding& finding) override {
    FUZZ_CHECK(started);
    findings.push_back(finding);
  }
  TextWanted messageBegins(std::uint64_t number) override {
    FUZZ_CHECK(number == messages.size() + 1);
    text.clear();
    return TextWanted::YES;
  }
  void textPiece(std::string_view piece) override {
    FUZZ_CHECK(!piece.empty());
    FUZZ_CHECK(piece.find(LINE_END) == std::string_view::npos);
    FUZZ_CHECK(piece.find('\0') == std::string_view::npos);
    text += piece;
  }
  void lineEnds() override { text += '\n'; }
  void messageEnds(const CheckedMessage& message) override {
    FUZZ_CHECK(message.number == messages.size() + 1);
    messages.push_back({message, text});
  }

  bool started = false;
  std::string packet;
  std::vector<Finding> findings;
  std::vector<Message> messages;
  std::string text;
};

using test::MemoryReader;
using test::StringSink;

// The lines of a message's text blocks as the format states them: ended by 0xE3, and a last
// one without it up to its last byte that is not the fill of blanks and NULs. NULs show as
// blanks.
std::vector<std::string> modelLines(std::string_view blocks) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = blocks.find(LINE_END, start)) != std::string_view::npos;
       start = end + 1) {
    lines.emplace_back(blocks.substr(start, end - start));
  }
  const std::string_view rest = blocks.substr(start);
  const std::size_t last = rest.find_last_not_of(std::string_view(" \0", 2));
  if (last != std::string_view::npos) lines.emplace_back(rest.substr(0, last + 1));
  for (std::string& line : lines)
    std::replace(line.begin(), line.end(), '\0', ' ');
  return lines;
}

// Decodes the UTF-8 at `at`; false for anything that is not one well-formed character.
bool nextCharacter(std::string_view text, std::size_t& at, char32_t& character) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  char32_t minimum = 0;
  if (lead < 0x80) {
    character = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, character = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, character = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, character = lead & 0x07;
  } else {
    return false;
  }
  if (at + length > text.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return false;
    character = (character << 6) | (next & 0x3F);
  }
  at += length;
  return character >= minimum && character <= 0x10FFFF &&
         !(character >= 0xD800 && character <= 0xDFFF);
}

// UTF-8 that a terminal shows and cannot be steered by: no control character but the line end.
bool isTerminalText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    if (!nextCharacter(text, at, c)) return false;
    if (c == '\n') continue;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  }
  return true;
}

// A JSON parser that only says whether the text is one JSON value.
class JsonCheck {
 public:
  explicit JsonCheck(std::string_view text) : text_(text) {}

  bool wholeValue() {
    if (!value(0)) return false;
    blanks();
    return at_ == text_.size();
  }

 private:
  void blanks() {
    while (at_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
      ++at_;
  }
  bool take(char c) {
    blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool string() {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (++at_ == text_.size()) return false;
        const char e = text_[at_++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i, ++at_) {
            if (at_ == text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_])))
              return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        continue;
      }
      char32_t character = 0;
      if (!nextCharacter(text_, at_, character) || character < 0x20) return false;
    }
    return false;
  }
  bool number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
      ++at_;
    if (at_ == digits) return false;
    if (text_[digits] == '0' && at_ - digits > 1) return false;
    return at_ > start;
  }
  bool value(int depth) {
    if (depth > 8) return false;
    blanks();
    if (at_ == text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        ++at_;
        if (take('}')) return true;
        do {
          if (!string() || !take(':') || !value(depth + 1)) return false;
        } while (take(','));
        return take('}');
      case '[':
        ++at_;
        if (take(']')) return true;
        do {
          if (!value(depth + 1)) return false;
        } while (take(','));
        return take(']');
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the pieces the reader hands out, so that piece boundaries
  // fall inside headers, line ends and fills.
  const std::size_t pieceBytes =
      data[0] % 64 == 0 ? std::numeric_limits<std::size_t>::max() : data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  MemoryReader reader(bytes, pieceBytes);
  Recorder walk;
  walkPacket(reader, walk);
  FUZZ_CHECK(walk.started);

  // Every byte is accounted for: the identification block, whole messages one after the other,
  // and where the walk stopped short of the end, one problem about the rest, found last.
  std::uint64_t end = std::min<std::uint64_t>(bytes.size(), BLOCK_SIZE);
  if (bytes.size() < BLOCK_SIZE) {
    FUZZ_CHECK(walk.packet.empty() && walk.messages.empty() && walk.findings.size() == 1);
  }
  for (const Message& message : walk.messages) {
    const CheckedMessage& m = message.summary;
    FUZZ_CHECK(m.offset == end);
    FUZZ_CHECK(m.blockCount >= 2);
    end += static_cast<std::uint64_t>(m.blockCount) * BLOCK_SIZE;
    FUZZ_CHECK(end <= bytes.size());
    const std::string_view blocks =
        bytes.substr(m.offset + BLOCK_SIZE, end - m.offset - BLOCK_SIZE);
    const std::vector<std::string> lines = modelLines(blocks);
    std::string text;
    for (const std::string& line : lines)
      text += line + "\n";
    FUZZ_CHECK(message.text == text);
    FUZZ_CHECK(m.lineCount == lines.size());
    // QWKE lines: an addressee's, a subject's and the empty line behind them.
    FUZZ_CHECK(m.qwkeLines <= 3 && m.qwkeLines <= m.lineCount);
  }
  std::uint64_t problems = 0;
  std::uint64_t warnings = 0;
  for (std::size_t i = 0; i < walk.findings.size(); ++i) {
    const Finding& finding = walk.findings[i];
    FUZZ_CHECK(finding.offset < bytes.size() || (bytes.empty() && finding.offset == 0));
    FUZZ_CHECK(finding.text.find('\n') == std::string::npos);
    (finding.severity == Severity::PROBLEM ? problems : warnings) += 1;
    if (!finding.message) continue;
    // A finding of a listed message lies inside it; one of the message after the last listed
    // is the problem that stopped the walk.
    FUZZ_CHECK(*finding.message >= 1 && *finding.message <= walk.messages.size() + 1);
    if (*finding.message <= walk.messages.size()) {
      const CheckedMessage& m = walk.messages[*finding.message - 1].summary;
      FUZZ_CHECK(finding.offset >= m.offset);
      FUZZ_CHECK(finding.offset < m.offset + static_cast<std::uint64_t>(m.blockCount) * BLOCK_SIZE);
    }
  }
  if (end < bytes.size()) {
    FUZZ_CHECK(!walk.findings.empty());
    const Finding& last = walk.findings.back();
    FUZZ_CHECK(last.severity == Severity::PROBLEM);
    FUZZ_CHECK(last.offset >= end && last.offset < end + BLOCK_SIZE);
  }

  // The reports: the same counts, printable text, and JSON that parses.
  for (const Strictness strictness : {Strictness::WARNINGS_PASS, Strictness::WARNINGS_FAIL}) {
    reader.rewind();
    StringSink listing;
    const CheckTally tally = writeListing(reader, listing, strictness);
    FUZZ_CHECK(tally.messages == walk.messages.size());
    FUZZ_CHECK(tally.problems == problems && tally.warnings == warnings);
    FUZZ_CHECK(isSound(tally, strictness) ==
               (problems == 0 && (strictness == Strictness::WARNINGS_PASS || warnings == 0)));
    FUZZ_CHECK(isTerminalText(listing.text()));
    FUZZ_CHECK(static_cast<std::uint64_t>(
                   std::count(listing.text().begin(), listing.text().end(), '\n')) ==
               2 + walk.messages.size() + problems + warnings);

    reader.rewind();
    StringSink json;
    writeJson(reader, json, strictness);
    FUZZ_CHECK(JsonCheck(json.text()).wholeValue());
    FUZZ_CHECK(json.text().ends_with(isSound(tally, strictness) ? "\"sound\":true}\n"
                                                                : "\"sound\":false}\n"));
  }
  reader.rewind();
  StringSink texts;
  writeTexts(reader, texts, std::nullopt);
  FUZZ_CHECK(isTerminalText(texts.text()));
  return 0;
}
