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

// The tail of the run: the joined arguments without leading blanks, upper-cased.
std::string readCommandTail(const std::vector<std::string>& arguments);

// True when the tail asks for the help screen alone: it is empty or exactly "/H".
bool helpRequested(std::string_view tail);

}  // namespace tolbrix
