// Hub packets as boards write them, made from what the boards are known to do to a post: the
// text of each message as a board returns it, CONTROL.DAT in each board's way, and MESSAGES.DAT
// in 128-byte blocks.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pack/zip_fixtures.h"
#include "packet/layout.h"

namespace tolbrix::test {

using Lines = std::vector<std::string>;

struct HubMessage {
  int conference;
  std::string from;
  std::string text;  // the text blocks' bytes before the fill, line ends included
  std::string subject = "Nightly report";
  std::string to = "ALL";
  std::string date = "01-05-27";
  std::string time = "00:10";
};

// The lines each ended by 0xE3, as tolbrix and Synchronet write them.
inline std::string textOf(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + LINE_END;
  return text;
}

// ENiGMA½: @MSGID and @TZ lines and a QWKE subject at the top, the rest kept.
inline std::string enigmaText(const Lines& lines, const std::string& subject) {
  return textOf(
             {"@MSGID: 1234.fsx_bso@21:1/100 5e0c5b2a", "@TZ: 0100", "Subject: " + subject, ""}) +
         textOf(lines);
}

// ViSiON/3: blanks trimmed at both ends, the last line without 0xE3, a tear and an origin line.
inline std::string visionText(Lines lines) {
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
    lines.pop_back();
  while (!lines.empty() && lines.front().find_first_not_of(' ') == std::string::npos)
    lines.erase(lines.begin());
  if (!lines.empty()) {
    lines.front().erase(0, lines.front().find_first_not_of(' '));
    lines.back().erase(lines.back().find_last_not_of(' ') + 1);
  }
  lines.push_back("--- ViSiON/3 1.0");
  lines.push_back(" * Origin: Vision Hub (21:1/100)");
  std::string text = textOf(lines);
  text.pop_back();
  return text;
}

// Mystic: lines over 79 characters split, and the blanks at the end of every 128-byte block
// dropped.
inline std::string mysticText(const Lines& lines) {
  Lines split;
  for (const std::string& line : lines) {
    std::string rest = line;
    while (rest.size() > 79) {
      split.push_back(rest.substr(0, 79));
      rest.erase(0, 79);
    }
    split.push_back(rest);
  }
  const std::string whole = textOf(split);
  std::string text;
  for (std::size_t at = 0; at < whole.size(); at += BLOCK_SIZE) {
    std::string block = whole.substr(at, BLOCK_SIZE);
    block.erase(block.find_last_not_of(' ') + 1);
    text += block;
  }
  return text;
}

inline std::string field(std::string value, std::size_t width) {
  value.resize(width, ' ');
  return value;
}

inline std::string messagesDat(const std::vector<HubMessage>& messages) {
  std::string bytes = field("Produced by a hub of the tests", BLOCK_SIZE);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const HubMessage& m = messages[i];
    std::string text = m.text;
    text.resize((text.size() + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE, ' ');
    if (text.empty()) text.assign(BLOCK_SIZE, ' ');
    const std::size_t blocks = text.size() / BLOCK_SIZE + 1;
    const std::string count = field(std::to_string(blocks), 6);
    std::string header = " " + field(std::to_string(i + 1), 7) + field(m.date, 8) +
                         field(m.time, 5) + field(m.to, 25) + field(m.from, 25) +
                         field(m.subject, 25) + field("", 20) + count + "\xE1";
    header += static_cast<char>(m.conference & 0xFF);
    header += static_cast<char>((m.conference >> 8) & 0xFF);
    header += std::string("\0\0 ", 3);
    bytes += header + text;
  }
  return bytes;
}

struct ControlConference {
  int number;
  std::string name;
};

// CONTROL.DAT: `count` is the number of conferences that line 11 gives, `trailer` the lines that
// follow the list.
inline std::string controlDat(const std::string& hubId, const std::vector<ControlConference>& list,
                              std::optional<std::size_t> count = std::nullopt,
                              bool trailer = true) {
  std::string bytes = "A Hub of the Tests\r\nTown\r\n555-1234\r\nThe Sysop\r\n12345," + hubId +
                      "\r\n01-05-2027,00:10:00\r\nTHE ACCOUNT\r\n\r\n0\r\n3\r\n" +
                      std::to_string(static_cast<long>(count.value_or(list.size())) - 1) + "\r\n";
  for (const ControlConference& conference : list)
    bytes += std::to_string(conference.number) + "\r\n" + conference.name + "\r\n";
  if (trailer) bytes += "WELCOME\r\nNEWS\r\nGOODBYE\r\n";
  return bytes;
}

// The packet as a zip archive, with an index file beside the two that matter; no CONTROL.DAT
// when `control` is empty.
inline void writeHubPacket(const std::filesystem::path& file, const std::string& control,
                           const std::vector<HubMessage>& messages) {
  std::vector<pack::ZipMember> members;
  if (!control.empty()) members.push_back({"CONTROL.DAT", control});
  members.push_back({"MESSAGES.DAT", messagesDat(messages)});
  members.push_back({"000.NDX", std::string(5, '\0')});
  pack::writeZip(file, members);
}

}  // namespace tolbrix::test
