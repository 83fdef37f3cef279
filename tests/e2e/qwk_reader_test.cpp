// A real QWK reader, MultiMail, loads the replies that tolbrix wrote and shows them as written.
// The reader runs in a terminal of its own through the script in qwk_reader/, which prints what
// the screen shows.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>

#include "packet/message_text.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

constexpr int DRIVER_SKIPS = 77;  // the reader or its terminal cannot be started here

enum class Visibility { PUBLIC, PRIVATE };

struct ShownReply {
  std::string subject;
  std::string to;
  std::string conference;  // the number, as the reader's list of conferences names it
  Visibility visibility = Visibility::PUBLIC;
  std::vector<std::string> text;  // UTF-8, without trailing blanks, as the screen shows it
};

struct TolbrixRun {
  std::string list;                   // the list file's bytes
  std::vector<std::string> switches;  // besides /R: and /L:
};

// The packet of the board that the replies answer: plain QWK, or QWKE, in whose replies the
// reader takes QWKE lines for the fields.
enum class BoardPacket { QWK, QWKE };

struct ReaderCase {
  std::string name;
  std::vector<TolbrixRun> runs;  // into one packet, one after the other
  std::vector<ShownReply> expected;
  BoardPacket board = BoardPacket::QWK;
};

void PrintTo(const ReaderCase& readerCase, std::ostream* out) {
  *out << readerCase.name;
}

// The reader turns code page 437 into Latin-1 for the terminal; the small square 0xFE of the
// tagline, which Latin-1 lacks, it shows as "=".
std::string shownTagline() {
  std::string line(TAGLINE);
  std::replace(line.begin(), line.end(), '\xFE', '=');
  return line;
}

std::vector<std::string> closedOff(std::vector<std::string> lines) {
  lines.emplace_back(SEPARATOR);
  lines.push_back(shownTagline());
  return lines;
}

std::string reportLine(int number) {
  return "Report line " + std::to_string(number);
}

std::string reportLines(int first, int last, std::string_view lineEnd) {
  std::string bytes;
  for (int number = first; number <= last; ++number)
    bytes += reportLine(number) + std::string(lineEnd);
  return bytes;
}

std::vector<std::string> shownReportLines(int first, int last) {
  std::vector<std::string> lines;
  for (int number = first; number <= last; ++number)
    lines.push_back(reportLine(number));
  return lines;
}

// Stands in the expected text for the stamp line of /U, which names the moment of the run: the
// test takes it from the packet.
const std::string STAMP_LINE = "(the stamp of the run)";

std::vector<std::string> stamped(std::vector<std::string> lines) {
  lines.push_back(STAMP_LINE);
  return lines;
}

std::vector<ReaderCase> readerCases() {
  std::vector<std::string> firstPart = shownReportLines(1, SPLIT_THRESHOLD + 1);
  firstPart.emplace_back(CONTINUATION_NOTE);
  std::vector<std::string> secondPart = {std::string(CONTINUATION_OPENING), ""};  // a blank gap
  const std::vector<std::string> rest = shownReportLines(SPLIT_THRESHOLD + 2, 100);
  secondPart.insert(secondPart.end(), rest.begin(), rest.end());

  const std::string longSubject = "Nightly report of the disks of the board";
  const std::string longTo = "The members of the disk committee";
  const std::string subject70 = longSubject + ", with the free space of each.";

  return {
      {"ShortPublicMessage",
       {{"Hello all\r\n", {"/S:Short note"}}},
       {{"SHORT NOTE", "ALL", "0", Visibility::PUBLIC, closedOff({"Hello all"})}}},
      {"PrivateToConferenceThree",
       {{"For you alone\r\nsecond line\r\n",
         {"/S:Private", "note", "/T:John Smith", "/P", "/C:3"}}},
       {{"PRIVATE NOTE", "JOHN SMITH", "3", Visibility::PRIVATE,
         closedOff({"For you alone", "second line"})}}},
      {"HundredLinesSplitInTwo",
       {{reportLines(1, 100, "\r\n"), {"/S:Long report", "/C:3"}}},
       {{"LONG REPORT", "ALL", "3", Visibility::PUBLIC, closedOff(firstPart)},
        {"LONG REPORT", "ALL", "3", Visibility::PUBLIC, closedOff(secondPart)}}},
      // /U: the stamp is a line of the text, and each part's subject carries its number.
      {"UniqueHundredLinesSplitInTwo",
       {{reportLines(1, 100, "\r\n"), {"/S:Long report", "/C:3", "/U"}}},
       {{"LONG REPORT (1/2)", "ALL", "3", Visibility::PUBLIC, closedOff(stamped(firstPart))},
        {"LONG REPORT (2/2)", "ALL", "3", Visibility::PUBLIC, closedOff(stamped(secondPart))}}},
      {"UniqueShortMessage",
       {{"Hello all\r\n", {"/S:Short note", "/C:3", "/U"}}},
       {{"SHORT NOTE", "ALL", "3", Visibility::PUBLIC, closedOff(stamped({"Hello all"}))}}},
      // /Q: the reader of a QWKE board takes the QWKE lines for the fields and shows them
      // whole; the case is as typed.
      {"QwkeLongSubjectAndAddressee",
       {{"Hello all\r\n", {"/S:" + longSubject, "/T:" + longTo, "/C:3", "/Q"}}},
       {{longSubject, longTo, "3", Visibility::PUBLIC, closedOff({"Hello all"})}},
       BoardPacket::QWKE},
      {"QwkeSubjectOfSeventyCharacters",
       {{"Hello all\r\n", {"/S:" + subject70, "/C:3", "/Q"}}},
       {{subject70, "ALL", "3", Visibility::PUBLIC, closedOff({"Hello all"})}},
       BoardPacket::QWKE},
      {"QwkeLongSubjectOfUniqueParts",
       {{reportLines(1, 100, "\r\n"), {"/S:" + longSubject, "/C:3", "/Q", "/U"}}},
       {{longSubject + " (1/2)", "ALL", "3", Visibility::PUBLIC, closedOff(stamped(firstPart))},
        {longSubject + " (2/2)", "ALL", "3", Visibility::PUBLIC, closedOff(stamped(secondPart))}},
       BoardPacket::QWKE},
      // Where the lines are not read, the header's start of the fields and the lines as text.
      {"QwkeLinesUnreadOnAPlainQwkBoard",
       {{"Hello all\r\n", {"/S:" + longSubject, "/T:" + longTo, "/C:3", "/Q"}}},
       {{longSubject.substr(0, 25), longTo.substr(0, 25), "3", Visibility::PUBLIC,
         closedOff({"To: " + longTo, "Subject: " + longSubject, "", "Hello all"})}}},
      // The reader takes the conference from the text of the header alone: it must be the
      // decimal number, or it loads none of the replies.
      {"HexConferenceThenSecondRun",
       {{"in sixteen\r\n", {"/S:Hex conference", "/C:&H10"}}, {"in three\n", {"/C:3"}}},
       {{"HEX CONFERENCE", "ALL", "16", Visibility::PUBLIC, closedOff({"in sixteen"})},
        {"Message from Sysop", "ALL", "3", Visibility::PUBLIC, closedOff({"in three"})}}},
      // The list file is code page 437 and passes unchanged; the command line is brought into
      // code page 437 and upper-cased.
      {"AccentedCp437Letters",
       {{"Caf\x82 \x84\x94\x81 \x8E\x99\x9A \xE1\r\n", {"/S:Café Ärger", "/T:Jörg"}}},
       {{"CAFÉ ÄRGER", "JÖRG", "0", Visibility::PUBLIC, closedOff({"Café äöü ÄÖÜ ß"})}}},
      // A UTF-8 list file, brought into code page 437, reads as it was written.
      {"Utf8ListFile",
       {{"Café “au lait” – äöü ß\r\n", {"/S:Café", "/C:3"}}},
       {{"CAFÉ", "ALL", "3", Visibility::PUBLIC, closedOff({"Café \"au lait\" - äöü ß"})}}},
  };
}

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct DriverResult {
  int status = -1;
  std::string output;
};

// Runs the reader's driver; it needs no wrapper, since it does not run tolbrix.
DriverResult runDriver(const TempFolder& folder, BoardPacket board,
                       const std::set<std::string>& conferences) {
  std::string command = shellQuoted(QWK_READER_DRIVER) +
                        (board == BoardPacket::QWKE ? " --qwke " : " ") +
                        shellQuoted(folder.path()) + " OURBBS";
  for (const std::string& conference : conferences)
    command += " " + conference;
  DriverResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// "replies: N", then per reply "reply: K" and its "key: value" lines.
std::vector<ShownReply> parseReplies(const std::string& output, int& count) {
  std::vector<ShownReply> replies;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    const std::string key = line.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
    if (key == "replies") {
      count = std::stoi(value);
    } else if (key == "reply") {
      replies.emplace_back();
    } else if (replies.empty()) {
      ADD_FAILURE() << "a line before the first reply: " << line;
    } else if (key == "subject") {
      replies.back().subject = value;
    } else if (key == "to") {
      replies.back().to = value;
    } else if (key == "conference") {
      replies.back().conference = value;
    } else if (key == "private") {
      replies.back().visibility = value == "yes" ? Visibility::PRIVATE : Visibility::PUBLIC;
    } else if (key == "line") {
      replies.back().text.push_back(value);
    } else {
      ADD_FAILURE() << "a line the driver does not write: " << line;
    }
  }
  return replies;
}

class QwkReader : public testing::TestWithParam<ReaderCase> {};

TEST_P(QwkReader, ShowsEveryReplyAsWritten) {
  const ReaderCase& readerCase = GetParam();
  TempFolder folder;
  for (std::size_t r = 0; r < readerCase.runs.size(); ++r) {
    const std::string list = "LIST" + std::to_string(r + 1) + ".TXT";
    folder.writeFile(list, readerCase.runs[r].list);
    std::vector<std::string> arguments = {"/R:OURBBS", "/L:" + list};
    arguments.insert(arguments.end(), readerCase.runs[r].switches.begin(),
                     readerCase.runs[r].switches.end());
    ASSERT_EQ(runTolbrix(folder.path(), arguments).status, 0) << list;
  }
  std::set<std::string> conferences;
  for (const ShownReply& reply : readerCase.expected)
    conferences.insert(reply.conference);

  // The stamp of /U, as the packet holds it.
  const std::string packet = folder.readFile("OURBBS.MSG");
  const std::size_t posted = packet.find("Posted ");
  const std::string stamp = posted == std::string::npos ? "" : packet.substr(posted, 32);

  const DriverResult result = runDriver(folder, readerCase.board, conferences);
  if (result.status == DRIVER_SKIPS) GTEST_SKIP() << result.output;
  ASSERT_EQ(result.status, 0) << result.output;
  int count = -1;
  const std::vector<ShownReply> shown = parseReplies(result.output, count);
  ASSERT_EQ(count, static_cast<int>(readerCase.expected.size())) << result.output;
  ASSERT_EQ(shown.size(), readerCase.expected.size()) << result.output;
  for (std::size_t r = 0; r < shown.size(); ++r) {
    SCOPED_TRACE("reply " + std::to_string(r + 1));
    const ShownReply& expected = readerCase.expected[r];
    EXPECT_EQ(shown[r].subject, expected.subject);
    EXPECT_EQ(shown[r].to, expected.to);
    EXPECT_EQ(shown[r].conference, expected.conference);
    EXPECT_EQ(shown[r].visibility, expected.visibility);
    std::vector<std::string> text = expected.text;
    std::replace(text.begin(), text.end(), STAMP_LINE, stamp);
    EXPECT_EQ(shown[r].text, text);
  }
}

INSTANTIATE_TEST_SUITE_P(TolbrixPackets, QwkReader, testing::ValuesIn(readerCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tolbrix::test
