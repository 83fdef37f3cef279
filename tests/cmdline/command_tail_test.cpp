/*
 * Checks how the arguments of the program become one command tail, and when that tail asks for
 * help. readCommandTail joins the arguments with blanks, skips the leading ones and turns UTF-8
 * into code page 437; the result is kept both upper-cased and in its own case, next to the tail as
 * typed and the origin of each byte. helpRequested then judges the upper-cased form.
 */
#include "cmdline/command_tail.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace tolbrix {
namespace {

TEST(ReadCommandTail, JoinsSkipsLeadingBlanksAndUpperCases) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string tail;  // upper-cased; as typed, the same but for the letters' case
  };
  // A character without a form in code page 437 becomes a NUL, which is why that row gives its
  // length of 5. An empty argument still brings its joining blank, so "/F:A", "", "/T:B" has two
  // blanks in the middle.
  const Row rows[] = {
      {"no argument", {}, ""},
      {"blanks only", {"   ", " "}, ""},
      {"typical run",
       {"/R:OURBBS", "/L:NOTICE.TXT", "/S:New", "files", "/P"},
       "/R:OURBBS /L:NOTICE.TXT /S:NEW FILES /P"},
      {"quoted argument keeps its blanks", {"/S:New  files"}, "/S:NEW  FILES"},
      {"leading blanks dropped, trailing kept", {"  /R:X  "}, "/R:X  "},
      {"empty argument still joins", {"/F:A", "", "/T:B"}, "/F:A  /T:B"},
      {"a tab stays", {"\t/h"}, "\t/H"},
      {"utf-8 umlaut upper-cased in cp437", {"/s:\xC3\xA4rger"}, "/S:\x8ERGER"},
      {"spelled out, then upper-cased",
       {"/S:\xE2\x82\xAC 5 \xE2\x80\x93 pi=\xCF\x80"},
       "/S:EUR 5 - PI=PI"},
      {"no form is marked", {"/S:\xE2\x98\x83?"}, std::string("/S:\0?", 5)},
      {"a latin-1 byte passes", {"/S:\xE4"}, "/S:\xE4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandTail tail = readCommandTail(row.arguments);
    EXPECT_EQ(tail.text, row.tail);
    // Byte for byte in the same places, so that a token cut from the one is found in the other.
    ASSERT_EQ(tail.caseKept.size(), tail.text.size());
    EXPECT_EQ(upperCaseCp437(tail.caseKept), tail.text);
  }
}

TEST(ReadCommandTail, EachByteKeepsItsOriginThroughTheSkippedBlanksAndTheUpperCasing) {
  const CommandTail tail = readCommandTail({"  /s:\xE2\x82\xAC", "/l:\xC3\xA4"});
  EXPECT_EQ(tail.typed, "  /s:\xE2\x82\xAC /l:\xC3\xA4");
  EXPECT_EQ(tail.text, "/S:EUR /L:\x8E");
  std::vector<std::size_t> at;
  std::string exact;
  for (const ByteOrigin& origin : tail.origins) {
    // Places count bytes of the tail as typed, skipped blanks included. The euro sign is typed at
    // 5 to 7 and spelled out as EUR, so three bytes share place 5 and are not exact; the blank
    // after it is at 8. The umlaut at 12 becomes one byte of its own and stays exact, upper-cased
    // or not.
    at.push_back(origin.at);
    exact += origin.exact ? '1' : '0';
  }
  EXPECT_EQ(at, (std::vector<std::size_t>{2, 3, 4, 5, 5, 5, 8, 9, 10, 11, 12}));
  EXPECT_EQ(exact, "11100011111");
}

TEST(ReadCommandTail, KeepsTheTailAsTypedBesideTheUpperCasedOne) {
  const CommandTail tail = readCommandTail({"  /s:Caf\xC3\xA9 \xC3\xA4rger", "/t:Bob"});
  EXPECT_EQ(tail.text, "/S:CAF\x90 \x8ERGER /T:BOB");
  EXPECT_EQ(tail.caseKept, "/s:Caf\x82 \x84rger /t:Bob");
}

TEST(HelpRequested, OnlyAnEmptyTailOrExactlySlashH) {
  struct Row {
    std::string tail;
    bool help;
  };
  // The match is exact and knows capitals only; lower case is dealt with earlier, by
  // readCommandTail.
  const Row rows[] = {
      {"", true},    {"/H", true}, {"/H ", false}, {"/HELP", false},
      {"/h", false}, {"H", false}, {"/", false},   {"/H/H", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    EXPECT_EQ(helpRequested(row.tail), row.help);
  }
}

TEST(ReadCommandTail, LowerCaseSlashHAsksForHelp) {
  EXPECT_TRUE(helpRequested(readCommandTail({"/h"}).text));
  EXPECT_TRUE(helpRequested(readCommandTail({"  ", "/h"}).text));
  // The empty second argument adds a joining blank, so the tail is "/H " and no longer exactly
  // "/H".
  EXPECT_FALSE(helpRequested(readCommandTail({"/h", ""}).text));
}

}  // namespace
}  // namespace tolbrix
