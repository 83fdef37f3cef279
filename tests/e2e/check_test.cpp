// tolbrix-check on packets that tolbrix wrote, and on damaged ones.
#include <gtest/gtest.h>

#include "support/numbered_lines.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

ProgramResult runCheck(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), arguments);
}

TEST(CheckAfterConversion, AcceptsEveryPacketThatTolbrixWrites) {
  struct Row {
    const char* name;
    std::string list;
    std::vector<std::string> switches;
    std::string expected;  // a part of the listing
  };
  const Row rows[] = {
      {"typical", numberedLines(40), {"/S:New", "files", "/P"}, "private  conference=\"0\"/0"},
      {"empty list file", "", {}, "blocks=2  lines=2"},
      {"three messages", numberedLines(250), {}, "3  offset="},
      {"one line in the last", numberedLines(97), {}, "2  offset="},
      {"conference in hex", "x\n", {"/C:&H10"}, "conference=\"16\"/16"},
      {"conference that is no number", "x\n", {"/C:ABC"}, "conference=\"0\"/0"},
      {"negative conference", "x\n", {"/C:-3"}, "conference=\"-3\"/-3"},
      {"half rounds to even", "x\n", {"/C:2.5"}, "conference=\"2\"/2"},
      {"half rounds up to even", "x\n", {"/C:3.5"}, "conference=\"4\"/4"},
      {"leading blank", "x\n", {"/C: 7"}, "conference=\"7\"/7"},
      {"exponent without digits", "x\n", {"/C:5E"}, "conference=\"0\"/0"},
      {"subject in code page 437", "x\n", {"/S:\xC3\xA4rger"}, "subject=\"\xC3\x84RGER\""},
      {"long lines", numberedLines(95, {.width = 255}), {"/F:A", "/T:B"}, "to=\"B\"  from=\"A\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("LIST.TXT", row.list);
    std::vector<std::string> arguments = {"/L:LIST.TXT", "/R:OURBBS"};
    arguments.insert(arguments.end(), row.switches.begin(), row.switches.end());
    ASSERT_EQ(runTolbrix(folder.path(), arguments).status, 0);
    const ProgramResult check = runCheck(folder, {"OURBBS.MSG"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find(row.expected), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("sound: "), std::string::npos);
    EXPECT_EQ(check.console, "");
  }
}

TEST(CheckAfterConversion, ShowsTheTextOfAMessage) {
  TempFolder folder;
  folder.writeFile("LIST.TXT", "Hello \x1B[31mred\r\n\r\n\x84rger\r\n");
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:OURBBS"}).status, 0);
  const ProgramResult text = runCheck(folder, {"--text", "1", "OURBBS.MSG"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.output,
            "Hello \xE2\x86\x90[31mred\n\n\xC3\xA4rger\n---\n"
            " \xE2\x96\xA0 Tolbrix v1.1 \xE2\x96\xA0 Fennmoor Works Ltd\n");

  folder.writeFile("LONG.TXT", numberedLines(100));
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:LONG.TXT", "/R:TWO"}).status, 0);
  const ProgramResult all = runCheck(folder, {"--text", "all", "TWO.MSG"});
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.output.find("Continued....\n---\n"), std::string::npos);
  EXPECT_NE(all.output.find("\n-------- message 2\n(Continued from previous message).\n \n"),
            std::string::npos);
}

TEST(CheckAfterConversion, ExitStatusTellsSoundDamagedAndTrouble) {
  TempFolder folder;
  folder.writeFile("LIST.TXT", numberedLines(100));
  ASSERT_EQ(runTolbrix(folder.path(), {"/L:LIST.TXT", "/R:OURBBS"}).status, 0);
  const std::string packet = folder.readFile("OURBBS.MSG");
  folder.writeFile("CUT.MSG", packet.substr(0, packet.size() - 200));

  const ProgramResult cut = runCheck(folder, {"CUT.MSG"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.output.find("(message 2): the message needs 512 bytes but only 312 are left"),
            std::string::npos)
      << cut.output;
  const ProgramResult json = runCheck(folder, {"--json", "CUT.MSG"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.output.front(), '{');
  EXPECT_NE(json.output.find("\"sound\":false}"), std::string::npos);
  EXPECT_EQ(folder.readFile("CUT.MSG"), packet.substr(0, packet.size() - 200));

  struct Row {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Row trouble[] = {
      {"no file", {}},
      {"missing file", {"NONE.MSG"}},
      {"a folder", {"."}},
      {"unknown option", {"--frobnicate", "OURBBS.MSG"}},
      {"two files", {"OURBBS.MSG", "CUT.MSG"}},
      {"no such message", {"--text", "3", "OURBBS.MSG"}},
      {"message zero", {"--text", "0", "OURBBS.MSG"}},
      {"json with text", {"--json", "--text", "1", "OURBBS.MSG"}},
  };
  for (const Row& row : trouble) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = runCheck(folder, row.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.console.rfind("tolbrix-check: ", 0), 0U) << result.console;
  }
  const ProgramResult help = runCheck(folder, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("usage: tolbrix-check", 0), 0U);
}

}  // namespace
}  // namespace tolbrix::test
