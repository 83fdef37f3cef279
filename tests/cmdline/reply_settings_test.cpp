/*
 * Checks how typed arguments become settings: they are joined and upper-cased into a command tail,
 * the tail is cut into tokens at its slashes, and the tokens are applied to a set of defaults. The
 * first tests look at the cut alone; the later ones run the whole path and compare the fields that
 * come out. Tails that must be refused go through test::failureOf, which hands back the error and
 * its location for comparison.
 */
#include "cmdline/reply_settings.h"

#include <gtest/gtest.h>

#include "support/printers.h"

namespace tolbrix {
namespace {

// The tail of a command line of one argument.
CommandTail tailOf(std::string_view argument) {
  return readCommandTail({std::string(argument)});
}

std::vector<std::string> textsOf(const SwitchTokens& tokens) {
  std::vector<std::string> texts;
  for (const SwitchToken& token : tokens)
    texts.push_back(token.text);
  return texts;
}

// A token runs from its slash to just before the next one, or to the end of the tail. Of the
// blanks before the next slash one is dropped, as the separator; a blank at the end of the tail
// separates nothing and stays. What stands before the first slash is in no token, so HELLO gives
// an empty list.
TEST(CutSwitchTokens, CutsAtEachSlashAndDropsOnlyASeparatingBlank) {
  struct Row {
    std::string tail;
    std::vector<std::string> tokens;
  };
  // In //R:X the second slash ends the first token at once, which leaves a bare / as a token of
  // its own; /// gives three of them in the same way.
  const Row rows[] = {
      {"/R:OURBBS /L:NOTES.TXT", {"/R:OURBBS", "/L:NOTES.TXT"}},
      {"/F:JOHN  /T:MARY", {"/F:JOHN ", "/T:MARY"}},
      {"/F:JOHN/T:MARY", {"/F:JOHN", "/T:MARY"}},
      {"/P/R:OURBBS", {"/P", "/R:OURBBS"}},
      {"//R:X", {"/", "/R:X"}},
      {"/S:A/B NEWS", {"/S:A", "/B NEWS"}},
      {"NOTES /R:OURBBS ", {"/R:OURBBS "}},
      {"/ /R:X", {"/", "/R:X"}},
      {"/", {"/"}},
      {"///", {"/", "/", "/"}},
      {"HELLO", {}},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    EXPECT_EQ(textsOf(cutSwitchTokens(tailOf(row.tail))), row.tokens);
  }
}

TEST(CutSwitchTokens, CutsTheTailAsTypedAtTheSamePlaces) {
  // The two arguments are joined by one blank, so the subject goes on across them up to the slash
  // of /t:, and Bob keeps one of the two blanks behind it.
  const CommandTail tail = readCommandTail({"/s:Disk", "report/t:Bob  /P"});
  std::vector<std::pair<std::string, std::string>> cut;
  for (const SwitchToken& token : cutSwitchTokens(tail)) {
    EXPECT_EQ(token.origins.size(), token.text.size());
    cut.emplace_back(token.text, token.caseKept);
  }
  EXPECT_EQ(cut, (std::vector<std::pair<std::string, std::string>>{
                     {"/S:DISK REPORT", "/s:Disk report"}, {"/T:BOB ", "/t:Bob "}, {"/P", "/P"}}));
}

TEST(CutSwitchTokens, KeepsEveryTokenOfALongTail) {
  std::string tail;
  for (int i = 0; i < 40; ++i)
    tail += "/P ";
  EXPECT_EQ(cutSwitchTokens(tailOf(tail)).size(), 40U);
}

// The settings of a tail that was typed in upper case.
ReplySettings settingsFor(const std::string& tail) {
  // The defaults have to come first: applySwitches changes what the switches name and leaves the
  // rest, so /C12, which is no switch, still shows the default conference 0.
  ReplySettings settings = defaultSettings();
  applySwitches(cutSwitchTokens(tailOf(tail)), settings);
  return settings;
}

// The settings of the arguments as they are typed.
ReplySettings settingsTyped(const std::vector<std::string>& arguments) {
  ReplySettings settings = defaultSettings();
  applySwitches(cutSwitchTokens(readCommandTail(arguments)), settings);
  return settings;
}

TEST(ApplySwitches, SetsEachFieldFromItsSwitch) {
  const ReplySettings settings =
      settingsFor("/C:12 /F:JOHN /T:MARY /L:NOTES.TXT /S:NEW FILES /R:OURBBS /P");
  EXPECT_EQ(settings.status, '*');
  EXPECT_EQ(settings.conference, "12");
  EXPECT_EQ(settings.fromName, "JOHN");
  EXPECT_EQ(settings.toName, "MARY");
  EXPECT_EQ(settings.listFile, "NOTES.TXT");
  EXPECT_EQ(settings.subject, "NEW FILES");
  EXPECT_EQ(settings.packetId, "OURBBS");
  EXPECT_EQ(settings.packetFile, "OURBBS.MSG");
}

TEST(ApplySwitches, EdgesOfValuesAndPrefixes) {
  struct Row {
    const char* name;
    std::string tail;
    std::string ReplySettings::*field;
    std::string value;
  };
  // Values are taken as the cut leaves them. A blank at the end of the tail therefore goes into
  // the file name, between OURBBS and .MSG, and /S:A/B NEWS gives the subject A, with /B NEWS as
  // an unknown switch that changes nothing.
  const Row rows[] = {
      {"later value wins", "/F:A /F:B", &ReplySettings::fromName, "B"},
      {"later packet id names the file", "/R:ONE /R:TWO", &ReplySettings::packetFile, "TWO.MSG"},
      {"empty conference", "/C:", &ReplySettings::conference, ""},
      {"empty packet id gives .MSG", "/R:", &ReplySettings::packetFile, ".MSG"},
      {"trailing blanks of the last switch", "/R:OURBBS ", &ReplySettings::packetFile,
       "OURBBS .MSG"},
      {"two blanks leave one", "/F:JOHN  /T:MARY", &ReplySettings::fromName, "JOHN "},
      {"no blank before the next switch", "/F:JOHN/T:MARY", &ReplySettings::fromName, "JOHN"},
      {"a slash inside a value cuts it", "/S:A/B NEWS", &ReplySettings::subject, "A"},
      {"/H among switches is ignored", "/H /S:X", &ReplySettings::subject, "X"},
      {"unknown switch ignored", "/X:Y", &ReplySettings::subject, "Message from Sysop"},
      {"prefix needs its colon", "/C12", &ReplySettings::conference, "0"},
      {"a value keeps inner blanks", "/T:THE SYSOP", &ReplySettings::toName, "THE SYSOP"},
      {"list file without a name", "/L:", &ReplySettings::listFile, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(settingsFor(row.tail).*row.field, row.value);
  }
  // Anything after /P is ignored, and a /P right before a slash still counts.
  EXPECT_EQ(settingsFor("/PRIVATE").status, '*');
  EXPECT_EQ(settingsFor("/P/R:X").status, '*');
}

TEST(ApplySwitches, NoPacketIdLeavesBothNamesEmpty) {
  // Without /R: the file name stays empty, while an /R: with nothing behind it gives .MSG. The two
  // cases must stay apart.
  const ReplySettings settings = settingsFor("/L:NOTES.TXT");
  EXPECT_EQ(settings.packetId, "");
  EXPECT_EQ(settings.packetFile, "");
}

TEST(ApplySwitches, AppliesEveryTokenOfALongList) {
  std::string tail;
  for (int i = 0; i < 30; ++i)
    tail += "/F:N" + std::to_string(i) + " ";
  tail += "/S:LAST";
  const ReplySettings settings = settingsFor(tail);
  EXPECT_EQ(settings.fromName, "N29");
  EXPECT_EQ(settings.subject, "LAST");
}

TEST(ApplySwitches, EncodingSwitchNamesAnEncodingThatTolbrixReads) {
  struct Row {
    std::string tail;
    ListEncoding encoding;
  };
  using enum ListEncoding;
  // An encoding can have several spellings, and the value must match one of them whole. Without
  // /E: the field stays DETECT; with two good values the later wins, so 437 and then UTF-8 gives
  // UTF8.
  const Row rows[] = {
      {"/L:A", DETECT},
      {"/E:UTF-8", UTF8},
      {"/E:UTF8", UTF8},
      {"/E:437", CP437},
      {"/E:CP437", CP437},
      {"/E:437 /E:UTF-8", UTF8},
      {"/E:1252", WINDOWS_1252},
      {"/E:CP1252", WINDOWS_1252},
      {"/E:WINDOWS-1252", WINDOWS_1252},
      {"/E:WINDOWS1252", WINDOWS_1252},
      {"/E:8859-1", LATIN_1},
      {"/E:ISO-8859-1", LATIN_1},
      {"/E:ISO8859-1", LATIN_1},
      {"/E:LATIN1", LATIN_1},
      {"/E:LATIN-1", LATIN_1},
      {"/E:1252 /E:LATIN1", LATIN_1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    EXPECT_EQ(settingsFor(row.tail).listEncoding, row.encoding);
  }
}

TEST(ApplySwitches, UniqueSwitchTakesNoValue) {
  struct Row {
    std::string tail;  // upper-cased, as the tail reaches the switches
    Uniqueness uniqueness;
  };
  // The switch is known by its first two characters, so /UNIQUE and /U:ANY count as /U and what
  // follows the U is ignored. In /S:ABC/U the slash ends the subject and the U behind it is a
  // switch.
  const Row rows[] = {
      {"/L:A", Uniqueness::AS_WRITTEN}, {"/U", Uniqueness::UNIQUE},
      {"/UNIQUE", Uniqueness::UNIQUE},  {"/U:ANY /L:A", Uniqueness::UNIQUE},
      {"/U/L:A", Uniqueness::UNIQUE},   {"/X /S:ABC/U", Uniqueness::UNIQUE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    EXPECT_EQ(settingsFor(row.tail).uniqueness, row.uniqueness);
  }
}

// /Q works on values before and behind it alike, so which form of a text to keep is not settled
// until the last token has been seen. Applying the tokens strictly one by one would leave /s:Disk
// report upper-cased when /q comes last.
TEST(ApplySwitches, WithQTheTextSwitchesKeepTheirValuesAsTyped) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    LongFields longFields;
    std::string toName, fromName, subject;
  };
  // With or without /Q the texts are turned into code page 437, so the UTF-8 pair C3 A4 becomes
  // the one byte 84. Under /Q a raw 0xE3 grows into the two letters pi in the addressee and the
  // subject, while the sender keeps the byte. A field without a switch keeps its default, such as
  // ALL or Sysop.
  const Row rows[] = {
      {"without /Q upper-cased",
       {"/s:Disk report", "/f:Ann", "/t:Bob"},
       LongFields::HEADER_ONLY,
       "BOB",
       "ANN",
       "DISK REPORT"},
      {"/Q after the values",
       {"/s:Disk report", "/f:Ann", "/t:Bob", "/q"},
       LongFields::QWKE_LINES,
       "Bob",
       "Ann",
       "Disk report"},
      {"/Q before them, any word behind it",
       {"/QWKE", "/S:\xC3\xA4rger caf\xC3\xA9"},
       LongFields::QWKE_LINES,
       "ALL",
       "Sysop",
       "\x84rger caf\x82"},
      {"a character without a form is ?",
       {"/Q", "/T:snow\xE2\x98\x83"},
       LongFields::QWKE_LINES,
       "snow?",
       "Sysop",
       "Message from Sysop"},
      {"a raw 0xE3, which would end a QWKE line, is pi, but in the sender's",
       {"/Q", "/T:\xE3 club", "/F:Ann \xE3", "/S:\xE3 of \xE3\xE3"},
       LongFields::QWKE_LINES,
       "pi club",
       "Ann \xE3",
       "pi of pipi"},
      {"without /Q a 0xE3 of the header's alone stays",
       {"/S:\xE3 day"},
       LongFields::HEADER_ONLY,
       "ALL",
       "Sysop",
       "\xE3 DAY"},
      {"long values stay whole here",
       {"/Q", "/S:" + std::string(80, 's')},
       LongFields::QWKE_LINES,
       "ALL",
       "Sysop",
       std::string(80, 's')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ReplySettings settings = settingsTyped(row.arguments);
    EXPECT_EQ(settings.longFields, row.longFields);
    EXPECT_EQ(settings.toName, row.toName);
    EXPECT_EQ(settings.fromName, row.fromName);
    EXPECT_EQ(settings.subject, row.subject);
  }
  // The names of files stay upper-cased: the folder lookup matches them without regard to case.
  const ReplySettings named = settingsTyped({"/q", "/l:notes.txt", "/r:ourbbs", "/c:&h10"});
  EXPECT_EQ(named.listFile, "NOTES.TXT");
  EXPECT_EQ(named.packetFile, "OURBBS.MSG");
  EXPECT_EQ(named.conference, "&h10");
}

TEST(ApplySwitches, EncodingSwitchWithAnyOtherValueIsError5) {
  // One bad value fails the run even with a good one beside it, in either order, unlike /C: and
  // the file names, where the last one counts. A blank at the end of the tail is not dropped, so
  // UTF-8 with a blank behind it matches no spelling.
  for (const char* tail : {"/E:", "/E:UTF-16", "/E:LATIN2", "/E:UTF-8 ", "/E:850", "/E:UTF-8 /E:X",
                           "/E:X /E:UTF-8", "/E:1250", "/E:8859-15", "/E:WINDOWS", "/E:1252 "}) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(test::failureOf([&] { settingsFor(tail); }),
              (RunError{ErrorNumber::ILLEGAL_FUNCTION_CALL, Location::ENCODING_SWITCH}));
  }
}

TEST(ApplySwitches, AConferenceWithoutANumberIsError6) {
  struct Row {
    const char* tail;
    bool fails;
  };
  // The last /C: is the one checked, so TWO followed by 2 passes. A value passes when a number can
  // be read from its start, as in 2ND; an empty one or a single blank passes too. &H10000 is
  // 65536, a number, so its size is not this check's concern. In the last row seven blanks fill
  // the bytes that are read, and the 2 is the eighth.
  const Row rows[] = {
      {"/C:TWO", true},
      {"/C:#2", true},
      {"/C:-", true},
      {"/C:&HG", true},
      {"/C:2", false},
      {"/C:", false},
      {"/C: ", false},
      {"/C:&H10", false},
      {"/C:2ND", false},
      {"/C:-3", false},
      {"/C:&H10000", false},  // too large: error 6 later
      {"/C:TWO /C:2", false},
      // The header reads the first seven bytes, and so does the check.
      {"/C:       2", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    const std::optional<RunError> failure = test::failureOf([&] { settingsFor(row.tail); });
    if (row.fails) {
      EXPECT_EQ(failure, (RunError{ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_VALUE}));
    } else {
      EXPECT_EQ(failure, std::nullopt);
    }
  }
}

TEST(ApplySwitches, ACharacterWithoutAFormIsAQuestionMarkInATextAndNoName) {
  const std::string mark = "\xE2\x98\x83";  // a snowman, which code page 437 has no form for
  const ReplySettings settings =
      settingsFor("/S:SNOW" + mark + " /F:" + mark + " /T:A" + mark + " /C:1" + mark +
                  " /L:" + mark + ".TXT /L:NOTES.TXT /R:" + mark + " /R:OURBBS");
  EXPECT_EQ(settings.subject, "SNOW?");
  EXPECT_EQ(settings.fromName, "?");
  EXPECT_EQ(settings.toName, "A?");
  EXPECT_EQ(settings.conference, "1?");
  // Only the last name counts.
  EXPECT_EQ(settings.listFile, "NOTES.TXT");
  EXPECT_EQ(settings.packetFile, "OURBBS.MSG");

  struct Row {
    std::string tail;
    Location location;
  };
  const Row rows[] = {
      {"/L:" + mark + mark + ".TXT /R:OURBBS", Location::LIST_NAME},
      {"/L:NEWS\\" + mark + " /R:OURBBS", Location::LIST_NAME},
      {"/L:NOTES.TXT /R:" + mark, Location::PACKET_NAME},
      {"/R:A" + mark + "B /L:C" + mark, Location::LIST_NAME},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    EXPECT_EQ(test::failureOf([&] { settingsFor(row.tail); }),
              (RunError{ErrorNumber::BAD_FILE_NAME, row.location}));
  }
  // A question mark written as such is a name like any other.
  EXPECT_EQ(settingsFor("/L:??.TXT").listFile, "??.TXT");
}

// In a text such characters may change their length or vanish, but a name must come out as typed,
// or the run would open another file than the one meant: CAFE with a combining accent would become
// plain CAFE.
TEST(ApplySwitches, ANameWhoseCharacterIsSpelledOutDroppedOrReplacedIsError64) {
  const std::string EURO = "\xE2\x82\xAC";
  const std::string ACUTE = "\xCC\x81";  // combining, as macOS writes an accented letter
  const std::string ELLIPSIS = "\xE2\x80\xA6";
  const std::string BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  const std::string BULLET = "\xE2\x80\xA2";  // 0xF9, the byte of another character
  struct Row {
    std::string tail;
    Location location;
  };
  const Row rows[] = {
      {"/L:" + EURO + ".TXT /R:OURBBS", Location::LIST_NAME},
      {"/L:CAFE" + ACUTE + ".TXT /R:OURBBS", Location::LIST_NAME},
      {"/L:A" + ELLIPSIS + ".TXT /R:OURBBS", Location::LIST_NAME},
      {"/L:X.TXT /R:" + EURO, Location::PACKET_NAME},
      {"/L:X.TXT /R:" + BYTE_ORDER_MARK + "OURBBS", Location::PACKET_NAME},
      {"/L:X.TXT /R:A" + BULLET, Location::PACKET_NAME},
      {"/L:" + ACUTE + "X.TXT /R:OURBBS", Location::LIST_NAME},
      {"/L:X.TXT" + ACUTE + " /R:OURBBS", Location::LIST_NAME},
      {"/R:OURBBS" + ACUTE + "/L:X.TXT", Location::PACKET_NAME},
      // The list file's name is checked first.
      {"/R:" + EURO + " /L:" + EURO, Location::LIST_NAME},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    EXPECT_EQ(test::failureOf([&] { settingsFor(row.tail); }),
              (RunError{ErrorNumber::BAD_FILE_NAME, row.location}));
  }

  // A text keeps the spelled-out form, and only the last name counts.
  const ReplySettings settings =
      settingsFor("/S:" + EURO + " 5 /F:A" + ELLIPSIS + " /T:" + EURO + " /L:" + EURO +
                  " /L:NOTES.TXT /R:" + EURO + " /R:OURBBS");
  // The euro becomes three letters and the ellipsis three dots, which a text may hold. The earlier
  // /L: and /R: names with the euro raise nothing, since a later one replaces them.
  EXPECT_EQ(settings.subject, "EUR 5");
  EXPECT_EQ(settings.fromName, "A...");
  EXPECT_EQ(settings.toName, "EUR");
  EXPECT_EQ(settings.listFile, "NOTES.TXT");
  EXPECT_EQ(settings.packetFile, "OURBBS.MSG");
  // A letter of code page 437 and a byte that is not UTF-8 are their own bytes; an accent
  // between the blank that the cut drops and the next switch is in no name.
  EXPECT_EQ(settingsFor("/L:\xC3\xA4.TXT").listFile, "\x8E.TXT");
  EXPECT_EQ(settingsFor("/L:\xE4.TXT").listFile, "\xE4.TXT");
  EXPECT_EQ(settingsFor("/L:X.TXT " + ACUTE + "/R:OURBBS").listFile, "X.TXT");
  EXPECT_EQ(settingsFor("/L:X.TXT /S:" + ACUTE + "/R:OURBBS").packetFile, "OURBBS.MSG");
}

}  // namespace
}  // namespace tolbrix
