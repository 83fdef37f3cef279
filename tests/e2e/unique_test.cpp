// /U by the built program: a stamp in every message and numbered parts, so that the keys by
// which hubs drop repeats differ from run to run and from part to part.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "packet/layout.h"
#include "packet/message_text.h"
#include "support/list_conversion.h"
#include "support/numbered_lines.h"

namespace tolbrix::test {
namespace {

// The messages of a run of tolbrix on the list file with the switches.
std::vector<WrittenMessage> convert(const std::string& list, Source source,
                                    const std::vector<std::string>& switches) {
  const TempFolder folder;
  return convertIn(folder, list, source, switches).messages;
}

const std::regex STAMP(R"(Posted \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})");

TEST(UniquePosts, NumbersThePartsOfATextAndStampsEachMessage) {
  struct Row {
    const char* name;
    int lines;
    Source source;
    std::string subject;
    std::vector<std::string> subjects;  // of the parts, as the header holds them
    std::vector<int> carried;           // list lines in each part, for the first three
  };
  const Row rows[] = {
      {"one part keeps its subject",
       96,
       Source::REGULAR_FILE,
       "/S:Disk report",
       {"DISK REPORT"},
       {96}},
      {"three parts of a regular file",
       200,
       Source::REGULAR_FILE,
       "/S:Disk report",
       {"DISK REPORT (1/3)", "DISK REPORT (2/3)", "DISK REPORT (3/3)"},
       {96, 94, 10}},
      {"three parts of a pipe",
       200,
       Source::PIPE,
       "/S:Disk report",
       {"DISK REPORT (1)", "DISK REPORT (2)", "DISK REPORT (3)"},
       {96, 94, 10}},
      {"twelve parts",
       1100,
       Source::REGULAR_FILE,
       "/S:Disk report",
       {"DISK REPORT (01/12)", "DISK REPORT (02/12)", "DISK REPORT (03/12)", "DISK REPORT (04/12)",
        "DISK REPORT (05/12)", "DISK REPORT (06/12)", "DISK REPORT (07/12)", "DISK REPORT (08/12)",
        "DISK REPORT (09/12)", "DISK REPORT (10/12)", "DISK REPORT (11/12)", "DISK REPORT (12/12)"},
       {96, 94, 94}},
      {"a long subject is cut before the number",
       100,
       Source::REGULAR_FILE,
       "/S:Nightly report of the disks",
       {"NIGHTLY REPORT OF T (1/2)", "NIGHTLY REPORT OF T (2/2)"},
       {96, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<WrittenMessage> messages =
        convert(numberedLines(row.lines), row.source, {row.subject, "/U", "/C:3"});
    ASSERT_EQ(messages.size(), row.subjects.size());
    for (std::size_t m = 0; m < messages.size(); ++m) {
      SCOPED_TRACE(m + 1);
      const WrittenMessage& message = messages[m];
      EXPECT_EQ(fieldOf(message.header, header::SUBJECT),
                fixedWidth(row.subjects[m], header::SUBJECT.width));
      const std::vector<std::string>& lines = message.lines;
      ASSERT_GE(lines.size(), 3U);
      EXPECT_TRUE(std::regex_match(lines[lines.size() - 3], STAMP)) << lines[lines.size() - 3];
      EXPECT_EQ(lines[lines.size() - 3], messages[0].lines[messages[0].lines.size() - 3]);
      const bool continued = m + 1 < messages.size();
      EXPECT_EQ(lines[lines.size() - 4] == CONTINUATION_NOTE, continued);
      if (m < row.carried.size()) {
        const std::size_t opening = m == 0 ? 0 : 2;
        EXPECT_EQ(lines.size(),
                  opening + static_cast<std::size_t>(row.carried[m]) + (continued ? 1 : 0) + 3);
      }
    }
  }
}

// What Synchronet hashes of a message: the text above the first tear line, without blanks,
// tabs, CR and LF, and without Ctrl-A and the byte after it.
std::string synchronetBody(const WrittenMessage& message) {
  std::string body;
  for (const std::string& line : message.lines) {
    if (line == "---" || line == "-- " || line.starts_with("--- ")) break;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x01') {
        ++i;
      } else if (std::string_view(" \t\r\n").find(line[i]) == std::string_view::npos) {
        body += line[i];
      }
    }
  }
  return std::string(fieldOf(message.header, header::CONFERENCE_NUMBER)) + "|" + body;
}

std::string lowerTrimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return "";
  std::string kept(text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1));
  for (char& c : kept)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return kept;
}

// What binkterm-php hashes: conference, To and Subject lower-cased and trimmed, and the whole
// body trimmed.
std::string binktermKey(const WrittenMessage& message) {
  std::string body;
  for (const std::string& line : message.lines)
    body += line + "\n";
  const std::size_t last = body.find_last_not_of(" \t\r\n");
  return std::string(fieldOf(message.header, header::CONFERENCE_NUMBER)) + "|" +
         lowerTrimmed(fieldOf(message.header, header::TO_NAME)) + "|" +
         lowerTrimmed(fieldOf(message.header, header::SUBJECT)) + "|" +
         body.substr(0, last == std::string::npos ? 0 : last + 1);
}

TEST(UniquePosts, RunsOneSecondApartGiveMessagesThatHubsKeepApart) {
  const std::string report = "Filesystem  Size  Used\r\n/dev/sda1   20G   11G\r\n";
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "with /U" : "without /U");
    std::vector<std::string> switches = {"/S:Disk report", "/C:3"};
    if (unique) switches.emplace_back("/U");
    const std::vector<WrittenMessage> first = convert(report, Source::REGULAR_FILE, switches);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::vector<WrittenMessage> second = convert(report, Source::REGULAR_FILE, switches);
    ASSERT_EQ(first.size(), 1U);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(synchronetBody(first[0]) != synchronetBody(second[0]), unique);
    EXPECT_EQ(binktermKey(first[0]) != binktermKey(second[0]), unique);
  }
}

}  // namespace
}  // namespace tolbrix::test
