// Packets as other QWK software might write them, built here without the writer's code, and a
// visitor that keeps everything a walk tells.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "check/packet_check.h"
#include "packet/layout.h"
#include "support/in_memory.h"

namespace tolbrix::check {

using test::MemoryReader;
using test::StringSink;

inline std::string sampleHeader(int blocks, std::string_view conference = "5") {
  std::string block(BLOCK_SIZE, ' ');
  const auto put = [&block](Field field, std::string_view text) {
    block.replace(field.offset, text.size(), text);
  };
  put(header::STATUS, "-");
  put(header::CONFERENCE_TEXT, conference);
  put(header::DATE, "12-22-26");
  put(header::TIME, "02:47");
  put(header::TO_NAME, "ALL");
  put(header::FROM_NAME, "SYSOP");
  put(header::SUBJECT, "NEWS");
  put(header::BLOCK_COUNT, std::to_string(blocks));
  put(header::ACTIVE_FLAG, "\xE1");
  const int number = std::stoi(std::string(conference));
  const std::string bits = {static_cast<char>(number & 0xFF),
                            static_cast<char>((number >> 8) & 0xFF), '\0', '\0', '\0'};
  block.replace(header::CONFERENCE_NUMBER.offset, bits.size(), bits);
  return block;
}

inline std::string sampleText(std::string_view lines, char fill = ' ') {
  std::string text(lines);
  text.resize((text.size() + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE, fill);
  if (text.empty()) text.resize(BLOCK_SIZE, fill);
  return text;
}

// A whole message in conference 5 around the given text.
inline std::string sampleMessage(std::string_view lines, char fill = ' ') {
  const std::string text = sampleText(lines, fill);
  return sampleHeader(static_cast<int>(text.size() / BLOCK_SIZE) + 1) + text;
}

inline const std::string ID = std::string("OURBBS") + std::string(122, ' ');
inline const std::string GOOD = sampleMessage("one\xE3two\xE3");
// Another text, since a message that repeats one before it is a duplicate.
inline const std::string OTHER = sampleMessage("eno\xE3owt\xE3");

inline std::string patched(std::string message, Field field, std::string_view bytes) {
  message.replace(field.offset, bytes.size(), bytes);
  return message;
}

struct Walked {
  std::string packetId;
  std::vector<CheckedMessage> messages;
  std::vector<Finding> findings;
  std::string text;  // every message's lines, each ended by "\n", "|" between messages

  std::vector<Finding> of(Severity severity) const {
    std::vector<Finding> kept;
    for (const Finding& finding : findings) {
      if (finding.severity == severity) kept.push_back(finding);
    }
    return kept;
  }
};

class RecordingVisitor final : public PacketVisitor {
 public:
  void packetId(std::string_view id) override { walked.packetId = id; }
  void finding(const Finding& finding) override { walked.findings.push_back(finding); }
  TextWanted messageBegins(std::uint64_t number) override {
    if (number > 1) walked.text += "|";
    return TextWanted::YES;
  }
  void textPiece(std::string_view piece) override {
    EXPECT_EQ(piece.find(LINE_END), std::string_view::npos);
    walked.text += piece;
  }
  void lineEnds() override { walked.text += "\n"; }
  void messageEnds(const CheckedMessage& message) override { walked.messages.push_back(message); }

  Walked walked;
};

inline bool operator==(const Finding& a, const Finding& b) {
  return a.severity == b.severity && a.offset == b.offset && a.message == b.message &&
         a.text == b.text && a.kind == b.kind;
}

inline void PrintTo(const Finding& finding, std::ostream* out) {
  *out << (finding.severity == Severity::PROBLEM ? "problem" : "warning") << " at "
       << finding.offset << " (kind " << static_cast<int>(finding.kind) << "): " << finding.text;
}

// The walk, made with pieces of several sizes that must all give the same: a piece boundary
// may fall anywhere, inside a header, a line end or a fill.
inline Walked walked(std::string_view bytes) {
  Walked first;
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{127},
                                  std::numeric_limits<std::size_t>::max()}) {
    MemoryReader reader(bytes, piece);
    RecordingVisitor visitor;
    walkPacket(reader, visitor);
    if (piece == 1) {
      first = visitor.walked;
      continue;
    }
    SCOPED_TRACE(piece);
    EXPECT_EQ(visitor.walked.packetId, first.packetId);
    EXPECT_EQ(visitor.walked.findings, first.findings);
    EXPECT_EQ(visitor.walked.text, first.text);
    EXPECT_EQ(visitor.walked.messages.size(), first.messages.size());
  }
  return first;
}

}  // namespace tolbrix::check
