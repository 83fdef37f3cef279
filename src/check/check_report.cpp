#include "check/check_report.h"

#include <cstdio>
#include <stdexcept>

#include "platform/cp437.h"

namespace tolbrix::check {
namespace {

using tool::counted;

// Code page 437 as UTF-8, quoted; control bytes become glyphs so that no byte of a packet can
// steer the terminal.
std::string quoted(std::string_view cp437) {
  return "\"" + cp437GlyphsToUtf8(cp437) + "\"";
}

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string jsonCp437(std::string_view cp437) {
  return jsonString(cp437GlyphsToUtf8(cp437));
}

// A status byte without a name reads "unknown"; the JSON also carries the byte itself as
// statusByte, so two such messages can still be told apart.
std::string statusText(char status) {
  const std::optional<std::string_view> name = statusName(status);
  return name ? std::string(*name) : "unknown";
}

std::string messageLine(const CheckedMessage& m) {
  return std::to_string(m.number) + "  offset=" + std::to_string(m.offset) + "  " +
         statusText(m.status) + "  conference=" + quoted(m.conferenceText) + "/" +
         std::to_string(m.conferenceNumber) + "  " + cp437GlyphsToUtf8(m.date) + " " +
         cp437GlyphsToUtf8(m.time) + "  to=" + quoted(m.toName) + "  from=" + quoted(m.fromName) +
         "  subject=" + quoted(m.subject) + "  blocks=" + std::to_string(m.blockCount) +
         "  lines=" + std::to_string(m.lineCount) + "\n";
}

std::string messageJson(const CheckedMessage& m) {
  return "{\"number\":" + std::to_string(m.number) + ",\"offset\":" + std::to_string(m.offset) +
         ",\"status\":" + jsonString(statusText(m.status)) +
         ",\"statusByte\":" + jsonCp437(std::string(1, m.status)) +
         ",\"conferenceText\":" + jsonCp437(m.conferenceText) +
         ",\"conferenceNumber\":" + std::to_string(m.conferenceNumber) +
         ",\"date\":" + jsonCp437(m.date) + ",\"time\":" + jsonCp437(m.time) +
         ",\"to\":" + jsonCp437(m.toName) + ",\"from\":" + jsonCp437(m.fromName) +
         ",\"subject\":" + jsonCp437(m.subject) + ",\"blocks\":" + std::to_string(m.blockCount) +
         ",\"lines\":" + std::to_string(m.lineCount) + "}";
}

// The severity is the key of the text, and a finding that belongs to no message has null as its
// message.
std::string findingJson(const Finding& finding) {
  const char* key = finding.severity == Severity::PROBLEM ? "problem" : "warning";
  return "{\"offset\":" + std::to_string(finding.offset) +
         ",\"message\":" + (finding.message ? std::to_string(*finding.message) : "null") + ",\"" +
         key + "\":" + jsonCp437(finding.text) + "}";
}

std::string verdictLine(const CheckTally& tally, Strictness strictness) {
  const std::string warnings = counted(tally.warnings, "warning", "warnings");
  if (isSound(tally, strictness)) {
    return "sound: " + counted(tally.messages, "message", "messages") +
           (tally.warnings > 0 ? ", " + warnings : "") + "\n";
  }
  // Not sound without a problem can only mean warnings under WARNINGS_FAIL. With 0 problems and 2
  // warnings, WARNINGS_PASS returns above and WARNINGS_FAIL returns here.
  if (tally.problems == 0)
    return "not sound: " + warnings + ", which --strict counts as problems\n";
  return "not sound: " + counted(tally.problems, "problem", "problems") +
         (tally.warnings > 0 ? ", " + warnings : "") + "\n";
}

// Counts what a walk finds; the passes below print part of it.
class CountingVisitor : public PacketVisitor {
 public:
  void packetId(std::string_view /*id*/) override {}
  // An override of this or of messageEnds has to call the base version too, or the tally falls
  // short.
  void finding(const Finding& finding) override {
    if (finding.severity == Severity::PROBLEM) {
      ++tally_.problems;
    } else {
      ++tally_.warnings;
    }
  }
  void messageEnds(const CheckedMessage& /*message*/) override { ++tally_.messages; }

  const CheckTally& tally() const { return tally_; }

 private:
  CheckTally tally_;
};

enum class Format { LISTING, JSON };

// The packet id and the messages.
class MessagePass final : public CountingVisitor {
 public:
  MessagePass(tool::TextSink& out, Format format) : out_(out), format_(format) {}

  void packetId(std::string_view id) override {
    // The JSON array opened here is closed by writeReport after the walk.
    out_.write(format_ == Format::LISTING ? "packet " + quoted(id) + "\n"
                                          : "{\"packetId\":" + jsonCp437(id) + ",\"messages\":[");
  }
  void messageEnds(const CheckedMessage& message) override {
    // Read before the base class counts this message, while the tally is still 0 for the first
    // one; afterwards every message would get a comma.
    const bool first = tally().messages == 0;
    CountingVisitor::messageEnds(message);
    if (format_ == Format::LISTING) {
      out_.write(messageLine(message));
    } else {
      out_.write((first ? "" : ",") + messageJson(message));
    }
  }

 private:
  tool::TextSink& out_;
  Format format_;
};

// The findings of one severity; the warnings of a listing through the digest.
class FindingPass final : public CountingVisitor {
 public:
  FindingPass(tool::TextSink& out, Format format, Severity severity, WarningDigest* digest)
      : out_(out), format_(format), severity_(severity), digest_(digest) {}

  void finding(const Finding& finding) override {
    CountingVisitor::finding(finding);
    if (finding.severity != severity_) return;
    if (format_ == Format::LISTING && digest_ != nullptr && severity_ == Severity::WARNING) {
      digest_->take(finding, out_);
    } else if (format_ == Format::LISTING) {
      out_.write(findingLine(finding));
    } else {
      out_.write((printed_ == 0 ? "" : ",") + findingJson(finding));
    }
    ++printed_;
  }

 private:
  tool::TextSink& out_;
  Format format_;
  Severity severity_;
  WarningDigest* digest_;
  std::uint64_t printed_ = 0;
};

class TextPass final : public CountingVisitor {
 public:
  TextPass(tool::TextSink& out, std::optional<std::uint64_t> number) : out_(out), number_(number) {}

  // The answer given here is all that keeps other messages out, since textPiece and lineEnds write
  // whatever reaches them. A single message gets no separator; otherwise one stands before each
  // message from the second on.
  TextWanted messageBegins(std::uint64_t number) override {
    if (number_) return number == *number_ ? TextWanted::YES : TextWanted::NO;
    if (number > 1) out_.write("-------- message " + std::to_string(number) + "\n");
    return TextWanted::YES;
  }
  // Code page 437 has one byte per character, so a piece can be converted by itself wherever it
  // was cut.
  void textPiece(std::string_view piece) override { out_.write(cp437GlyphsToUtf8(piece)); }
  void lineEnds() override { out_.write("\n"); }

 private:
  tool::TextSink& out_;
  std::optional<std::uint64_t> number_;
};

// Walks the packet again for the findings of one severity, when there are any.
void writeFindings(tool::ByteReader& packet, tool::TextSink& out, Format format, Severity severity,
                   const CheckTally& first, WarningDigest* digest = nullptr) {
  const std::uint64_t expected = severity == Severity::PROBLEM ? first.problems : first.warnings;
  if (expected == 0) return;
  packet.rewind();
  FindingPass pass(out, format, severity, digest);
  walkPacket(packet, pass);
  const CheckTally& again = pass.tally();
  if (again.messages != first.messages || again.problems != first.problems ||
      again.warnings != first.warnings) {
    throw std::runtime_error("the packet changed while it was read");
  }
}

CheckTally writeReport(tool::ByteReader& packet, tool::TextSink& out, Format format) {
  MessagePass messages(out, format);
  walkPacket(packet, messages);
  const CheckTally tally = messages.tally();
  if (format == Format::JSON) {
    out.write("],\"problems\":[");
    writeFindings(packet, out, format, Severity::PROBLEM, tally);
    out.write("],\"warnings\":[");
    writeFindings(packet, out, format, Severity::WARNING, tally);
  } else {
    writeFindingLines(packet, tally, out);
  }
  return tally;
}

}  // namespace

void WarningDigest::take(const Finding& warning, tool::TextSink& out) {
  if (admit(warning.kind, warning.message)) out.write(findingLine(warning));
}

void WarningDigest::take(WarningKind kind, std::optional<std::uint64_t> message,
                         std::string_view line, tool::TextSink& out) {
  if (admit(kind, message)) out.write(line);
}

bool WarningDigest::admit(WarningKind kind, std::optional<std::uint64_t> message) {
  Seen& seen = seen_[static_cast<std::size_t>(kind)];
  // The warnings of one message come together, so a new number is a new message.
  if (seen.messages == 0 || message != seen.lastMessage) {
    ++seen.messages;
    seen.lastMessage = message;
  }
  if (seen.messages <= SHOWN_MESSAGES) return true;
  ++seen.heldBack;
  return false;
}

void WarningDigest::finish(tool::TextSink& out) const {
  for (std::size_t kind = 0; kind < WARNING_KINDS; ++kind) {
    const Seen& seen = seen_[kind];
    if (seen.heldBack == 0) continue;
    out.write("warnings held back: " + counted(seen.heldBack, "more warning", "more warnings") +
              " of " + std::string(kindName(static_cast<WarningKind>(kind))) + ", in " +
              counted(seen.messages - SHOWN_MESSAGES, "more message", "more messages") + "; " +
              everyOne_ + "\n");
  }
}

std::string_view kindName(WarningKind kind) {
  switch (kind) {
    case WarningKind::NONE:
      return "a problem";
    case WarningKind::PRIVATE_TO_NOBODY:
      return "a private message to a blank addressee or to ALL";
    case WarningKind::NO_ECHO:
      return "a subject that begins with \"NE:\"";
    case WarningKind::PUBLIC_IN_CONFERENCE_ZERO:
      return "a public message in conference 0";
    case WarningKind::DUPLICATE:
      return "a duplicate of an earlier message";
    case WarningKind::CARRIAGE_RETURN:
      return "a CR in a line";
    case WarningKind::LEADING_BLANK_LINES:
      return "blank lines at the top of the text";
    case WarningKind::BLANK_TEXT:
      return "a text of blank lines alone";
    case WarningKind::NO_TEXT:
      return "a message without text";
    case WarningKind::HEADER_LINE:
      return "a line taken as a header line";
    case WarningKind::CONTROL_LINE:
      return "a line taken as a control line";
    case WarningKind::TEAR_LINE:
      return "a line taken as a tear line";
    case WarningKind::ORIGIN_LINE:
      return "a line taken as an origin line";
    case WarningKind::UTF8_TEXT:
      return "a text in UTF-8";
    case WarningKind::UNLISTED_CONFERENCE:
      return "a conference that the hub does not list";
  }
  return "a warning";
}

void writeFindingLines(tool::ByteReader& packet, const CheckTally& first, tool::TextSink& out,
                       std::string_view everyOne) {
  WarningDigest digest(everyOne);
  writeFindings(packet, out, Format::LISTING, Severity::PROBLEM, first);
  writeFindings(packet, out, Format::LISTING, Severity::WARNING, first, &digest);
  digest.finish(out);
}

// The number of messages plays no part, so a packet without any can be sound.
bool isSound(const CheckTally& tally, Strictness strictness) {
  return tally.problems == 0 && (strictness == Strictness::WARNINGS_PASS || tally.warnings == 0);
}

std::string findingLine(const Finding& finding) {
  std::string line = finding.severity == Severity::PROBLEM ? "problem" : "warning";
  line += " at offset " + std::to_string(finding.offset);
  if (finding.message) line += " (message " + std::to_string(*finding.message) + ")";
  return line + ": " + cp437GlyphsToUtf8(finding.text) + "\n";
}

// Writes one line for the packet, each message and each finding, and one for the verdict: 3
// messages, 1 problem and 2 warnings make 8 lines.
CheckTally writeListing(tool::ByteReader& packet, tool::TextSink& out, Strictness strictness) {
  const CheckTally tally = writeReport(packet, out, Format::LISTING);
  out.write(verdictLine(tally, strictness));
  return tally;
}

CheckTally writeJson(tool::ByteReader& packet, tool::TextSink& out, Strictness strictness) {
  const CheckTally tally = writeReport(packet, out, Format::JSON);
  // The verdict comes last because it needs the finished tally; this also closes the warnings
  // array and the outer object.
  out.write(std::string("],\"sound\":") + (isSound(tally, strictness) ? "true" : "false") + "}\n");
  return tally;
}

// Starts where the reader stands, without a rewind. A number that no message has writes nothing
// and raises no error here.
CheckTally writeTexts(tool::ByteReader& packet, tool::TextSink& out,
                      std::optional<std::uint64_t> number) {
  TextPass pass(out, number);
  walkPacket(packet, pass);
  return pass.tally();
}

std::string jsonOfCp437(std::string_view cp437) {
  return jsonCp437(cp437);
}

}  // namespace tolbrix::check
