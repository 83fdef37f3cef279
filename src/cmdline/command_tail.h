// The command tail: what follows the program name, as one upper-cased code page 437 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace tolbrix {

// The tail, and for each of its bytes where its character was typed and whether the byte is that
// character's own: a name must be, since a character spelled out, dropped or replaced would name
// another file.
//
// The tail of the run also keeps its code page 437 bytes before upper-casing. Code page 437
// upper-casing maps each byte to one byte, so a place in the one is the same place in the other.
struct CommandTail {
  std::string typed;                // the arguments joined by single blanks, as they were typed
  std::string text;                 // code page 437; upper-cased: the switches are read from it
  std::string caseKept;             // the same before upper-casing, where /Q takes values from
  std::vector<ByteOrigin> origins;  // one for each byte of text, counted in `typed`
};

// Joins the arguments with single blanks and brings them from UTF-8 into code page 437, so
// `tolbrix /S:New files` gives the one tail "/S:New files" that a DOS command line would give.
// A character that has no code page 437 form becomes NO_FORM_MARK, which the switches turn into
// "?" in a text.
CommandTail joinArguments(const std::vector<std::string>& arguments);

// The tail of the run: the joined arguments without leading blanks, upper-cased, and the same
// before upper-casing. Upper-casing gives one byte for one, so each byte keeps its origin.
CommandTail readCommandTail(const std::vector<std::string>& arguments);

// True when the tail asks for the help screen alone: it is empty or exactly "/H".
bool helpRequested(std::string_view tail);

}  // namespace tolbrix
