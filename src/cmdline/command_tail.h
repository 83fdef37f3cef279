// The command tail: what follows the program name, as one upper-cased code page 437 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolbrix {

// Joins the arguments with single blanks and brings each from UTF-8 into code page 437, so
// `tolbrix /S:New files` gives the one tail "/S:New files" that a DOS command line would give.
// A character that has no code page 437 form becomes NO_FORM_MARK, which the switches turn into
// "?" or, in a file name, refuse.
std::string joinArguments(const std::vector<std::string>& arguments);

// The tail of the run: the joined arguments without leading blanks, upper-cased, and the same
// before upper-casing. Code page 437 upper-casing maps each byte to one byte, so a place in the
// one is the same place in the other.
struct CommandTail {
  std::string text;      // upper-cased: the switches are read from it
  std::string caseKept;  // as typed, where /Q takes the values of the text switches from
};
CommandTail readCommandTail(const std::vector<std::string>& arguments);

// True when the tail asks for the help screen alone: it is empty or exactly "/H".
bool helpRequested(std::string_view tail);

}  // namespace tolbrix
