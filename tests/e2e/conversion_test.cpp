// Whole conversions by the built program, from list file to packet bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "packet/layout.h"
#include "packet/message_text.h"
#include "packet/packet_file.h"
#include "support/numbered_lines.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/screens.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// Empty text is no number, so a date or time cut short fails the check instead of passing with
// nothing to look at.
bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// MM-DD-YY and HH:MM, the same in every message of the run.
void expectDateAndTime(const std::vector<WrittenMessage>& messages) {
  // The assertion leaves only this helper when it fails, but it does so before messages[0] is
  // read.
  ASSERT_FALSE(messages.empty());
  const std::string date(fieldOf(messages[0].header, header::DATE));
  const std::string time(fieldOf(messages[0].header, header::TIME));
  EXPECT_TRUE(isDigits(date.substr(0, 2)) && date[2] == '-' && isDigits(date.substr(3, 2)) &&
              date[5] == '-' && isDigits(date.substr(6, 2)))
      << date;
  EXPECT_TRUE(isDigits(time.substr(0, 2)) && time[2] == ':' && isDigits(time.substr(3, 2))) << time;
  // Every message is compared with the first, so a program that read the clock anew for each
  // message would fail whenever the minute changed within a run.
  for (const WrittenMessage& message : messages) {
    EXPECT_EQ(fieldOf(message.header, header::DATE), date);
    EXPECT_EQ(fieldOf(message.header, header::TIME), time);
  }
}

// The list-file lines that the messages carry, without the closing lines and openings.
std::vector<std::string> carriedLines(const std::vector<WrittenMessage>& messages) {
  // A message that continues an earlier one starts with 2 opening lines, and one that is continued
  // ends with 3 lines of closing instead of 2. Of three messages, the first loses its last 3
  // lines, the second its first 2 and last 3, the third its first 2 and last 2. A single message
  // loses only its last 2. Each message must have at least the lines that are cut from it, or the
  // iterators cross.
  std::vector<std::string> lines;
  for (std::size_t m = 0; m < messages.size(); ++m) {
    auto begin = messages[m].lines.begin() + (m == 0 ? 0 : 2);
    auto end = messages[m].lines.end() - (m + 1 == messages.size() ? 2 : 3);
    lines.insert(lines.end(), begin, end);
  }
  return lines;
}

// Only lines that end in lineEnd are returned, and a rest without one is dropped: "a\r\nb" split
// at "\r\n" gives just "a". The callers pass text whose last line is terminated.
std::vector<std::string> splitLines(const std::string& bytes, std::string_view lineEnd) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = bytes.find(lineEnd, start)) != std::string::npos;
       start = end + lineEnd.size()) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

TEST(Conversion, TheTypicalRun) {
  TempFolder folder;
  const std::string notice = numberedLines(40);
  folder.writeFile("NOTICE.TXT", notice);
  // The subject arrives as two arguments, "/S:New" and "files", and is expected below joined by a
  // space and in capitals.
  const ProgramResult result =
      runTolbrix(folder.path(), {"/R:OURBBS", "/L:NOTICE.TXT", "/S:New", "files", "/P"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.output, "");

  const std::string packet = folder.readFile("OURBBS.MSG");
  EXPECT_EQ(packet.substr(0, BLOCK_SIZE), identificationBlock("OURBBS"));
  const std::vector<WrittenMessage> messages = messagesOf(packet);
  ASSERT_EQ(messages.size(), 1U);
  const std::string& header = messages[0].header;
  EXPECT_EQ(fieldOf(header, header::STATUS), "*");
  EXPECT_EQ(fieldOf(header, header::CONFERENCE_TEXT), "0      ");
  // The name and subject fields are 25 bytes, filled up with spaces: 3 + 22 for ALL, 5 + 20 for
  // Sysop and 9 + 16 for NEW FILES.
  EXPECT_EQ(fieldOf(header, header::TO_NAME), "ALL" + std::string(22, ' '));
  EXPECT_EQ(fieldOf(header, header::FROM_NAME), "Sysop" + std::string(20, ' '));
  EXPECT_EQ(fieldOf(header, header::SUBJECT), "NEW FILES" + std::string(16, ' '));
  EXPECT_EQ(fieldOf(header, header::ACTIVE_FLAG), "\xE1");
  expectDateAndTime(messages);
  EXPECT_EQ(carriedLines(messages), splitLines(notice, "\r\n"));
  // Identification block, header and text account for the whole file, so stray bytes after the
  // message would show here.
  EXPECT_EQ(packet.size(), BLOCK_SIZE + BLOCK_SIZE + messages[0].text.size());
  // The list file is only read, and a run must leave it byte for byte as it was.
  EXPECT_EQ(folder.readFile("NOTICE.TXT"), notice);
}

TEST(Conversion, EmptyListFileGivesOneMessageOfClosingLines) {
  TempFolder folder;
  folder.writeFile("EMPTY.TXT", "");
  const ProgramResult result = runTolbrix(folder.path(), {"/L:EMPTY.TXT", "/R:OURBBS"});
  EXPECT_EQ(result.status, 0);
  // The note on the console is no error: the status stays 0 and the message is posted.
  EXPECT_EQ(result.console,
            "the list file EMPTY.TXT holds no text: its message has the closing lines alone\n");
  const std::string packet = folder.readFile("OURBBS.MSG");
  // One block each for the identification, the header and the two closing lines.
  EXPECT_EQ(packet.size(), 3 * BLOCK_SIZE);
  const std::vector<WrittenMessage> messages = messagesOf(packet);
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].lines, (std::vector<std::string>{"---", std::string(TAGLINE)}));
}

TEST(Conversion, AFileOfProcThatGivesItsLengthAs0IsPostedWhole) {
  // A typical nightly report: the kernel gives the length of /proc/meminfo as 0.
  std::error_code missing;
  if (std::filesystem::file_size("/proc/meminfo", missing) != 0 || missing) {
    GTEST_SKIP() << "/proc/meminfo is not here, or gives a length";
  }
  TempFolder folder;
  // The path is given with DOS backslashes, which the program has to turn into /proc/meminfo.
  const ProgramResult result = runTolbrix(folder.path(), {"/L:\\proc\\meminfo", "/R:OURBBS"});
  EXPECT_EQ(result.status, 0);
  const std::vector<WrittenMessage> messages = messagesOf(folder.readFile("OURBBS.MSG"));
  ASSERT_FALSE(messages.empty());
  // Two of the lines are the closing ones, so more than 3 means that real text was posted and not
  // just the form of an empty file.
  ASSERT_GT(messages[0].lines.size(), 3U);
  EXPECT_TRUE(messages[0].lines[0].starts_with("MemTotal:")) << messages[0].lines[0];
}

// 250 lines spread over three messages, so the line ends are also compared where one message
// breaks off and the next one opens.
TEST(Conversion, DosAndUnixLineEndsGiveTheSamePacket) {
  TempFolder folder;
  folder.writeFile("DOS.TXT", numberedLines(250));
  folder.writeFile("UNIX.TXT", numberedLines(250, {.lineEnd = "\n"}));
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:DOS.TXT", "/R:DOS"}).status, 0);
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:UNIX.TXT", "/R:UNIX"}).status, 0);
  const std::vector<WrittenMessage> dos = messagesOf(folder.readFile("DOS.MSG"));
  const std::vector<WrittenMessage> unix = messagesOf(folder.readFile("UNIX.MSG"));
  ASSERT_EQ(dos.size(), 3U);
  ASSERT_EQ(unix.size(), dos.size());
  for (std::size_t m = 0; m < dos.size(); ++m) {
    // The two runs may fall in different minutes, so date and time are left out of the comparison.
    EXPECT_EQ(withoutDateAndTime(dos[m].header), withoutDateAndTime(unix[m].header));
    EXPECT_EQ(dos[m].text, unix[m].text);
  }
  // Put together again, the three messages must yield each source line once and in order, with
  // none lost or repeated at the breaks.
  EXPECT_EQ(carriedLines(dos), splitLines(numberedLines(250, {.lineEnd = "\n"}), "\n"));
  expectDateAndTime(dos);
}

TEST(Conversion, TwoRunsAppendToOnePacket) {
  TempFolder folder;
  folder.writeFile("ONE.TXT", "first\r\n");
  folder.writeFile("TWO.TXT", numberedLines(100, {.lineEnd = "\n"}));
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:ONE.TXT", "/R:OURBBS", "/S:ONE"}).status, 0);
  const std::string afterFirst = folder.readFile("OURBBS.MSG");
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:TWO.TXT", "/R:OURBBS", "/S:TWO"}).status, 0);
  const std::string packet = folder.readFile("OURBBS.MSG");
  // The bytes of the first run must still stand unchanged at the front: the second run may only
  // add behind them.
  EXPECT_EQ(packet.substr(0, afterFirst.size()), afterFirst);
  const std::vector<WrittenMessage> messages = messagesOf(packet);
  // The first run gives one message and the 100 lines of the second give two, so messages[2] is
  // the later part of TWO.
  ASSERT_EQ(messages.size(), 3U);
  EXPECT_EQ(fieldOf(messages[0].header, header::SUBJECT).substr(0, 4), "ONE ");
  EXPECT_EQ(fieldOf(messages[2].header, header::SUBJECT).substr(0, 4), "TWO ");
  // The search starts behind the first block, where the packet id stands by right. A second
  // identification block would bring the id up again.
  EXPECT_EQ(packet.find("OURBBS", BLOCK_SIZE), std::string::npos);  // one identification block
}

TEST(Conversion, ConferenceOutOfRangeLeavesTheIdentificationBlockAlone) {
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "text\r\n");
  // The conference must fit a signed 16-bit number: 32768 is one too many, while the limits 32767
  // and -32768 are accepted below.
  const ProgramResult result = runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS", "/C:32768"});
  EXPECT_EQ(result.status, 6);
  expectLogReport(result.console, 6, 11);
  // The identification block is already written when the conference is refused, so the packet
  // exists but holds no message.
  EXPECT_EQ(folder.readFile("OURBBS.MSG"), identificationBlock("OURBBS"));
  for (const char* conference : {"/C:32767", "/C:-32768"}) {
    EXPECT_EQ(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OTHER", conference}).status, 0);
  }
}

TEST(Conversion, TextTooLongForItsStoreLeavesThePacketAsBeforeTheMessage) {
  TempFolder folder;
  // Lines of 255 characters overfill the text store while the first message is still being
  // gathered, so none of it may reach the packet.
  folder.writeFile("LONG.TXT", numberedLines(100, {.width = 255}));
  const ProgramResult result = runTolbrix(folder.path(), {"/L:LONG.TXT", "/R:OURBBS"});
  EXPECT_EQ(result.status, 14);
  expectLogReport(result.console, 14, 13);
  EXPECT_EQ(folder.readFile("OURBBS.MSG"), identificationBlock("OURBBS"));
}

TEST(Conversion, DiskFullInTheThirdMessageKeepsTwoWholeMessages) {
  TempFolder folder;
  folder.writeFile("NOTICE.TXT", numberedLines(250));
  // A run without a limit comes first, to measure how long the messages are. The limit for the
  // second run is worked out from these sizes.
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:NOTICE.TXT", "/R:FULL"}).status, 0);
  const std::vector<WrittenMessage> whole = messagesOf(folder.readFile("FULL.MSG"));
  ASSERT_EQ(whole.size(), 3U);
  // Three blocks beside the two texts: the identification block and one header for each message.
  const std::size_t twoMessages =
      2 * BLOCK_SIZE + whole[0].text.size() + whole[1].text.size() + BLOCK_SIZE;

  RunOptions options;
  // The limit falls 3 blocks and 17 bytes into the third message, in the middle of a block, so a
  // part of that message is already on disk when writing fails.
  options.fileSizeLimit = twoMessages + 3 * BLOCK_SIZE + 17;
  const ProgramResult result = runTolbrix(folder.path(), {"/L:NOTICE.TXT", "/R:OURBBS"}, options);
  EXPECT_EQ(result.status, 61);
  expectLogReport(result.console, 61, 9);
  const std::string packet = folder.readFile("OURBBS.MSG");
  // The exact size shows that the begun third message was cut off again, down to the end of the
  // second.
  EXPECT_EQ(packet.size(), twoMessages);
  const std::vector<WrittenMessage> kept = messagesOf(packet);
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(kept[0].text, whole[0].text);
  EXPECT_EQ(kept[1].text, whole[1].text);
}

}  // namespace
}  // namespace tolbrix::test
