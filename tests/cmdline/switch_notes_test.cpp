/*
 * Checks the notes that tell a user which parts of the command line were passed over, taken for
 * another switch or will be cut short in the header. A line is cut and applied first, and the
 * notes are made from the tokens together with the finished settings; a line with nothing to
 * remark on gives an empty list.
 */
#include "cmdline/switch_notes.h"

#include <gtest/gtest.h>

namespace tolbrix {
namespace {

// applySwitches must run before switchNotes, which gets the settings as the switches left them;
// the defaults alone would not hold a 60-character subject.
std::vector<std::string> notesFor(const std::string& commandLine) {
  const CommandTail tail = readCommandTail({commandLine});
  const SwitchTokens tokens = cutSwitchTokens(tail);
  ReplySettings settings = defaultSettings();
  applySwitches(tokens, settings);
  return switchNotes(tokens, settings);
}

TEST(SwitchNotes, SayWhatTheSwitchesPassOverOrReadOtherwise) {
  const std::string subject60(60, 's');
  struct Row {
    const char* name;
    std::string commandLine;
    std::vector<std::string> notes;
  };
  // The cut makes /R:outgoing and /OURBBS of one typed path, and the note joins the two again to
  // show what was meant. Tokens are quoted in the case they were typed in. The length note begins
  // above 25 characters, so an addressee of 25 gives none and one of 26 does, and /Q silences it
  // for a subject of 60.
  const Row rows[] = {
      {"switches as meant", "/R:OURBBS /L:NOTES.TXT /P /U /C:2 /S:New files", {}},
      {"a bare switch with the blanks of the line's end", "/R:OURBBS /P  ", {}},
      {"a token that is no switch", "/x:2 /R:OURBBS", {"/x:2 is no switch and was passed over"}},
      {"a lone slash", "/R:OURBBS / /L:N", {"/ is no switch and was passed over"}},
      {"a folder of /R: written with a slash",
       "/R:outgoing/OURBBS /L:N",
       {"/R:outgoing/OURBBS: a folder is written with \"\\\" in /R:, since \"/\" begins a "
        "switch; /OURBBS was passed over"}},
      {"a folder of /L: written with a slash",
       "/L:notes/today.txt /R:OURBBS",
       {"/L:notes/today.txt: a folder is written with \"\\\" in /L:, since \"/\" begins a "
        "switch; /today.txt was passed over"}},
      {"a slash inside a subject",
       "/R:OURBBS /S:TCP/IP setup",
       {"/IP setup was passed over: the \"/\" in /S:TCP/IP setup begins a switch, and /IP setup "
        "is none"}},
      {"a token taken for /P",
       "/R:OURBBS /S:Price list /Prices",
       {"/Prices was taken for /P, which it begins with: the message is private"}},
      {"a token taken for /U",
       "/R:OURBBS /Updates",
       {"/Updates was taken for /U, which it begins with: every message is marked unique"}},
      {"a subject cut to the header",
       "/R:OURBBS /S:" + subject60,
       {"the subject has 60 characters: the header keeps 25; /Q carries up to 70"}},
      {"an addressee of 26",
       "/T:" + std::string(26, 't') + " /R:OURBBS",
       {"the addressee has 26 characters: the header keeps 25; /Q carries up to 70"}},
      {"an addressee of 25", "/T:" + std::string(25, 't') + " /R:OURBBS", {}},
      {"with /Q nothing is cut here", "/Q /R:OURBBS /S:" + subject60, {}},
      {"in command-line order",
       "/Pics /X /S:" + subject60,
       {"/Pics was taken for /P, which it begins with: the message is private",
        "/X is no switch and was passed over",
        "the subject has 60 characters: the header keeps 25; /Q carries up to 70"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(notesFor(row.commandLine), row.notes);
  }
}

}  // namespace
}  // namespace tolbrix
