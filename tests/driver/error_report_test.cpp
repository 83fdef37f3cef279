/*
 * Checks how a failed run is reported. A failure is an error number with a location; errorReport
 * turns the pair into the short numbered line, errorWords into a sentence, and failRun writes to
 * the console in the form that suits its reader and returns the exit status. The settings go along
 * as a pointer because they supply the names for the sentence, and a report can be made without
 * them.
 */
#include "driver/error_report.h"

#include <gtest/gtest.h>

#include "support/printers.h"

#include "support/recording_console.h"

namespace tolbrix {
namespace {

// Starts from the defaults and sets the three fields whose values appear in the words. The strings
// come by value and are moved in, so a row can pass a literal or one built on the spot.
ReplySettings settingsOf(std::string listFile, std::string packetFile, std::string conference) {
  ReplySettings settings = defaultSettings();
  settings.listFile = std::move(listFile);
  settings.packetFile = std::move(packetFile);
  settings.conference = std::move(conference);
  return settings;
}

TEST(FailRun, ForAPersonKeepsTheReportAndSaysItInWordsBelow) {
  // A fresh RecordingConsole gets the form for a person, so readBy is not set here. The numbered
  // line comes first, after a line break, and the sentence follows on a line of its own. The
  // status returned is the error number, 53.
  test::RecordingConsole console;
  const ReplySettings settings = settingsOf("NOTES.TXT", "OURBBS.MSG", "0");
  const int status =
      failRun(console, {ErrorNumber::FILE_NOT_FOUND, Location::LIST_OPEN}, &settings);
  EXPECT_EQ(console.transcript,
            "\nError 53  at pgm-ctr: 1 \ntolbrix: cannot open the list file NOTES.TXT: no such "
            "file (name it with /L:, relative to the current folder)\n");
  EXPECT_EQ(status, 53);
}

TEST(FailRun, ForALogWritesOneLine) {
  test::RecordingConsole console;
  // For a log the same sentence shares one line with both numbers, and no line break comes before
  // it, so that the failure is a single entry.
  console.readBy = ConsoleReader::LOG;
  const ReplySettings settings = settingsOf("NOTES.TXT", "OURBBS.MSG", "0");
  const int status =
      failRun(console, {ErrorNumber::FILE_NOT_FOUND, Location::LIST_OPEN}, &settings);
  EXPECT_EQ(console.transcript,
            "tolbrix: error 53 at location 1: cannot open the list file NOTES.TXT: no such file "
            "(name it with /L:, relative to the current folder)\n");
  EXPECT_EQ(status, 53);
}

TEST(FailRun, WithoutSettingsNamesNothing) {
  test::RecordingConsole console;
  console.readBy = ConsoleReader::LOG;
  // Without the third argument there are no names to show, so the failure chosen is one whose
  // words need none: error 7 at location 17.
  failRun(console, RUN_OUT_OF_MEMORY);
  EXPECT_EQ(console.transcript,
            "tolbrix: error 7 at location 17: tolbrix ran out of memory (free memory, or raise the "
            "limit on it)\n");
}

TEST(ErrorReport, NumbersStandBetweenBlanks) {
  // Each number brings a blank on both sides and the words between bring their own, hence two
  // blanks after the 6, one before the 11 and one at the very end.
  EXPECT_EQ(errorReport({ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_NUMBER}).text(),
            "Error 6  at pgm-ctr: 11 ");
  EXPECT_EQ(errorReport({ErrorNumber::PATH_ACCESS, Location::PACKET_CLOSE}).text(),
            "Error 75  at pgm-ctr: 10 ");
}

TEST(ErrorWords, NameTheFileOrSwitchTheCauseAndTheFix) {
  struct Row {
    const char* name;
    RunError failure;
    ReplySettings settings;
    std::string words;
  };
  // The location chooses the words as well as the error number does: PATH_ACCESS reads as access
  // refused when the list is opened, but as /R: naming the list file at PACKET_SAME_FILE. An empty
  // name is left out together with the blank before it. A name of 100,000 letters is cut to its
  // first 100 with three dots behind, which also hides the .MSG.
  const Row rows[] = {
      {"no list file name",
       {ErrorNumber::BAD_FILE_NAME, Location::LIST_OPEN},
       settingsOf("", "OURBBS.MSG", "0"),
       "cannot open the list file: the name is missing or too long (name the list file with /L:, "
       "such as /L:NOTES.TXT)"},
      {"no packet id",
       {ErrorNumber::BAD_FILE_NAME, Location::PACKET_OPEN},
       settingsOf("NOTES.TXT", "", "0"),
       "cannot open or create the packet file: the name is missing or too long (give the packet "
       "id with /R:, such as /R:OURBBS)"},
      {"a missing folder of the packet file",
       {ErrorNumber::PATH_NOT_FOUND, Location::PACKET_OPEN},
       settingsOf("NOTES.TXT", "OUT\\OURBBS.MSG", "0"),
       "cannot open or create the packet file OUT\\OURBBS.MSG: a folder in its name does not "
       "exist (check the folders in /R:, which are written with \\)"},
      {"a name too long to show whole",
       {ErrorNumber::BAD_FILE_NAME, Location::PACKET_OPEN},
       settingsOf("NOTES.TXT", std::string(100'000, 'Q') + ".MSG", "0"),
       "cannot open or create the packet file " + std::string(100, 'Q') +
           "...: the name is missing or too long (give the packet id with /R:, such as "
           "/R:OURBBS)"},
      {"a full disk",
       {ErrorNumber::DISK_FULL, Location::PACKET_MESSAGE},
       settingsOf("NOTES.TXT", "OURBBS.MSG", "0"),
       "cannot write a message to the packet file OURBBS.MSG: the disk is full (free space on the "
       "disk, then run again: the messages written before stay whole)"},
      {"the packet file is the list file",
       {ErrorNumber::PATH_ACCESS, Location::PACKET_SAME_FILE},
       settingsOf("OURBBS.MSG", "OURBBS.MSG", "0"),
       "cannot write the list file as the packet file OURBBS.MSG: /R: names the list file (give "
       "/R: the packet id, such as /R:OURBBS)"},
      {"a list file that is refused",
       {ErrorNumber::PATH_ACCESS, Location::LIST_OPEN},
       settingsOf("NOTES.TXT", "OURBBS.MSG", "0"),
       "cannot open the list file NOTES.TXT: access refused (let tolbrix read the list file)"},
      {"a conference beyond 16 bits",
       {ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_NUMBER},
       settingsOf("NOTES.TXT", "OURBBS.MSG", "99999"),
       "the conference number does not fit 16 bits: /C:99999 (give a conference number from "
       "-32768 to 32767, such as /C:2)"},
      {"a conference that is no number",
       {ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_VALUE},
       settingsOf("NOTES.TXT", "OURBBS.MSG", "TWO"),
       "the conference is no number: /C:TWO (give the conference by its number, such as /C:2; "
       "the board's list shows it)"},
      {"an unknown encoding",
       {ErrorNumber::ILLEGAL_FUNCTION_CALL, Location::ENCODING_SWITCH},
       settingsOf("NOTES.TXT", "OURBBS.MSG", "0"),
       "/E: names no encoding that tolbrix reads (give /E:UTF-8, /E:437, /E:1252 or /E:8859-1, "
       "or leave /E: out)"},
      {"a list file that changed",
       {ErrorNumber::INTERNAL, Location::LIST_RECOUNTED},
       settingsOf("NOTES.TXT", "OURBBS.MSG", "0"),
       "the list file changed while it was read: NOTES.TXT (let the job that writes the list "
       "file end before tolbrix runs)"},
      {"lines too long for a message",
       {ErrorNumber::OUT_OF_TEXT_SPACE, Location::MESSAGE_LINE},
       settingsOf("NOTES.TXT", "OURBBS.MSG", "0"),
       "a message does not fit its store, from the list file NOTES.TXT: its lines hold too many "
       "bytes (break the long lines of the list file)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(errorWords(row.failure, &row.settings), row.words);
  }
}

}  // namespace
}  // namespace tolbrix
