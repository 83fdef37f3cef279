// Malformed list files and command lines: a conversion or a clean report, never a crash, a hang
// or a damaged packet.
#include <random>

#include <gtest/gtest.h>

#include "packet/layout.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/screens.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// The same seed gives the same bytes on every platform, since the standard fixes the output of
// mt19937. The random row below needs that, because it expects one certain exit status.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The packet holds its identification block and whole messages, and nothing else.
void expectSoundPacket(const TempFolder& folder, const std::string& name) {
  const std::string packet = folder.readFile(name);
  // A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_GE(packet.size(), BLOCK_SIZE);
  // Adds up what the messages account for: the identification block, then a header block and the
  // text for each message. A sum equal to the file size leaves no room for stray bytes at the end.
  std::size_t end = BLOCK_SIZE;
  for (const WrittenMessage& message : messagesOf(packet))
    end += BLOCK_SIZE + message.text.size();
  EXPECT_EQ(end, packet.size());
  const ProgramResult check = runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {name});
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST(BadListFile, EndsInAConversionOrACleanReport) {
  struct Row {
    const char* name;
    std::string bytes;
    int status;
  };
  std::string emptyLines;
  for (int i = 0; i < 100'000; ++i)
    emptyLines += "\r\n";
  // 96 and more lines of 255 bytes outgrow a message's store: error 14, before any message.
  const Row rows[] = {
      {"random bytes", randomBytes(1 << 20, 7), 0},
      {"NUL bytes", std::string(1 << 20, '\0'), 14},
      {"0xFF bytes", std::string(1 << 20, '\xFF'), 14},
      {"one line of 1 MB", std::string(1 << 20, 'x') + "\r\n", 14},
      {"100,000 empty lines", emptyLines, 0},
      {"line ends only, all kinds", std::string(5000, '\r') + std::string(5000, '\n'), 0},
  };
  // The exit status differs by row, but two rules hold for all of them: the packet is whole, and
  // the list file still has the bytes it began with. After error 14 the packet is the
  // identification block alone, which expectSoundPacket accepts, because its sum then stays at
  // BLOCK_SIZE.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("BAD.TXT", row.bytes);
    const ProgramResult result = runTolbrix(folder.path(), {"/L:BAD.TXT", "/R:OURBBS"});
    EXPECT_EQ(result.status, row.status);
    if (row.status == 0) {
      EXPECT_EQ(result.console, "");
    } else {
      expectLogReport(result.console, row.status, 13);
    }
    expectSoundPacket(folder, "OURBBS.MSG");
    EXPECT_EQ(folder.readFile("BAD.TXT"), row.bytes);
  }
}

TEST(BadCommandLine, EndsInAConversionOrACleanReport) {
  std::vector<std::string> manySwitches;
  for (int i = 0; i < 500; ++i)
    manySwitches.push_back("/F:N" + std::to_string(i));
  // The two switches the run cannot do without come last, so the conversion succeeds only if the
  // 500 before them are all read past.
  manySwitches.insert(manySwitches.end(), {"/L:NOTES.TXT", "/R:OURBBS"});
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string packet;
    std::string subject;  // the subject field, as the header holds it
    std::string console;
  };
  // Every row has to end with status 0 and one message. Subjects are compared at the full field
  // width of 25: four bytes that are not UTF-8 pass unchanged and 21 blanks follow. The packet id
  // 0xE4 is a capital sigma in code page 437, so the file is named by the UTF-8 form of that
  // letter, CE A3.
  const Row rows[] = {
      {"a 100 KB subject",
       {"/L:NOTES.TXT", "/R:OURBBS", "/S:" + std::string(100'000, 'x')},
       "OURBBS.MSG",
       std::string(25, 'X'),
       "the subject has 100000 characters: the header keeps 25; /Q carries up to 70\n"},
      {"500 switches", manySwitches, "OURBBS.MSG", "Message from Sysop       ", ""},
      {"not UTF-8",
       {"/L:NOTES.TXT", "/R:OURBBS", "/S:\xFF\xFE\xC0\x80"},
       "OURBBS.MSG",
       "\xFF\xFE\xC0\x80" + std::string(21, ' '),
       ""},
      {"a packet id that is not UTF-8",
       {"/L:NOTES.TXT", "/R:\xE4"},
       "\xCE\xA3.MSG",
       "Message from Sysop       ",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("NOTES.TXT", "Some notes\r\n");
    const ProgramResult result = runTolbrix(folder.path(), row.arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, row.console);
    expectSoundPacket(folder, row.packet);
    const std::vector<WrittenMessage> messages = messagesOf(folder.readFile(row.packet));
    // Has to stop the row here, since the next line reads messages[0].
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(fieldOf(messages[0].header, header::SUBJECT), row.subject);
  }
}

TEST(BadCommandLine, AHundredKilobytePacketIdIsTooLongAName) {
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "Some notes\r\n");
  const ProgramResult result =
      runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:" + std::string(100'000, 'Q')});
  EXPECT_EQ(result.status, 64);
  expectLogReport(result.console, 64, 4);
}

TEST(BadCommandLine, AConferenceWithoutANumberFailsBeforeAnyFileIsOpened) {
  for (const char* conference : {"/C:two", "/C:#2"}) {
    SCOPED_TRACE(conference);
    TempFolder folder;
    folder.writeFile("NOTES.TXT", "Some notes\r\n");
    const ProgramResult result =
        runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS", conference});
    EXPECT_EQ(result.status, 6);
    expectLogReport(result.console, 6, 22);
    // A run that opens the packet leaves at least an identification block behind, as the 99999
    // case of the next test shows with the same status 6. No file at all therefore means that the
    // switch was refused earlier.
    EXPECT_FALSE(folder.exists("OURBBS.MSG"));
  }
}

TEST(Console, ClosedStandardFilesNeitherFailTheRunNorReachThePacket) {
  if (!testWrapper().empty()) {
    GTEST_SKIP() << "a wrapper such as valgrind needs the standard files for itself";
  }
  TempFolder folder;
  folder.writeFile("NOTES.TXT", "Some notes\r\n");
  RunOptions options;
  // With descriptors 0 to 2 closed, the next files opened would get those numbers. A packet that
  // became descriptor 2 would then receive whatever is written to standard error.
  options.closedStandardFiles = true;
  EXPECT_EQ(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OURBBS"}, options).status, 0);
  expectSoundPacket(folder, "OURBBS.MSG");
  // A report after the packet file is open must not land in it.
  EXPECT_EQ(runTolbrix(folder.path(), {"/L:NOTES.TXT", "/R:OTHER", "/C:99999"}, options).status, 6);
  // The identification block alone: 5 letters and 123 blanks make 128 bytes, with no report text
  // among or after them.
  EXPECT_EQ(folder.readFile("OTHER.MSG"), std::string("OTHER") + std::string(123, ' '));
}

}  // namespace
}  // namespace tolbrix::test
