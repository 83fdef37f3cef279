#include "check/check_report.h"

#include <cstdio>

#include "platform/cp437.h"

namespace tolbrix::check {
namespace {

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

std::string statusText(char status) {
  const std::optional<std::string_view> name = statusName(status);
  return name ? std::string(*name) : "unknown";
}

std::string problemLine(const Problem& problem) {
  std::string line = "problem at offset " + std::to_string(problem.offset);
  if (problem.message) line += " (message " + std::to_string(*problem.message) + ")";
  return line + ": " + cp437GlyphsToUtf8(problem.text) + "\n";
}

}  // namespace

std::string listing(const PacketCheck& check) {
  std::string out = "packet " + quoted(check.packetId) + "\n";
  for (const CheckedMessage& m : check.messages) {
    out += std::to_string(m.number) + "  offset=" + std::to_string(m.offset) + "  " +
           statusText(m.status) + "  conference=" + quoted(m.conferenceText) + "/" +
           std::to_string(m.conferenceNumber) + "  " + cp437GlyphsToUtf8(m.date) + " " +
           cp437GlyphsToUtf8(m.time) + "  to=" + quoted(m.toName) + "  from=" + quoted(m.fromName) +
           "  subject=" + quoted(m.subject) + "  blocks=" + std::to_string(m.blockCount) +
           "  lines=" + std::to_string(m.lines.size()) + "\n";
  }
  for (const Problem& problem : check.problems)
    out += problemLine(problem);
  const std::size_t count = check.messages.size();
  if (check.sound()) {
    out += "sound: " + std::to_string(count) + (count == 1 ? " message\n" : " messages\n");
  } else {
    const std::size_t problems = check.problems.size();
    out +=
        "not sound: " + std::to_string(problems) + (problems == 1 ? " problem\n" : " problems\n");
  }
  return out;
}

std::string messageText(const CheckedMessage& message) {
  std::string out;
  for (const std::string& line : message.lines)
    out += cp437GlyphsToUtf8(line) + "\n";
  return out;
}

std::string allTexts(const PacketCheck& check) {
  std::string out;
  for (const CheckedMessage& message : check.messages) {
    if (message.number > 1) out += "-------- message " + std::to_string(message.number) + "\n";
    out += messageText(message);
  }
  return out;
}

std::string jsonReport(const PacketCheck& check) {
  std::string out = "{\"packetId\":" + jsonCp437(check.packetId) + ",\"messages\":[";
  for (const CheckedMessage& m : check.messages) {
    if (m.number > 1) out += ",";
    out += "{\"number\":" + std::to_string(m.number) + ",\"offset\":" + std::to_string(m.offset) +
           ",\"status\":" + jsonString(statusText(m.status)) +
           ",\"statusByte\":" + jsonCp437(std::string(1, m.status)) +
           ",\"conferenceText\":" + jsonCp437(m.conferenceText) +
           ",\"conferenceNumber\":" + std::to_string(m.conferenceNumber) +
           ",\"date\":" + jsonCp437(m.date) + ",\"time\":" + jsonCp437(m.time) +
           ",\"to\":" + jsonCp437(m.toName) + ",\"from\":" + jsonCp437(m.fromName) +
           ",\"subject\":" + jsonCp437(m.subject) + ",\"blocks\":" + std::to_string(m.blockCount) +
           ",\"lines\":" + std::to_string(m.lines.size()) + "}";
  }
  out += "],\"problems\":[";
  for (std::size_t i = 0; i < check.problems.size(); ++i) {
    const Problem& problem = check.problems[i];
    if (i > 0) out += ",";
    out += "{\"offset\":" + std::to_string(problem.offset) +
           ",\"message\":" + (problem.message ? std::to_string(*problem.message) : "null") +
           ",\"problem\":" + jsonCp437(problem.text) + "}";
  }
  out += std::string("],\"sound\":") + (check.sound() ? "true" : "false") + "}\n";
  return out;
}

}  // namespace tolbrix::check
