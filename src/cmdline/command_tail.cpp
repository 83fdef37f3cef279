#include "cmdline/command_tail.h"

#include <algorithm>

namespace tolbrix {

CommandTail joinArguments(const std::vector<std::string>& arguments) {
  CommandTail tail;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) tail.typed += ' ';
    tail.typed += argument;
  }
  // The blanks between the arguments are ASCII, which no character of UTF-8 spans.
  TracedCp437 converted = utf8ToCp437Traced(tail.typed, NoForm::MARK);
  tail.text = std::move(converted.text);
  tail.origins = std::move(converted.origins);
  return tail;
}

CommandTail readCommandTail(const std::vector<std::string>& arguments) {
  CommandTail tail = joinArguments(arguments);
  // Only the blank counts here: a leading tab stays in the tail.
  const std::size_t start = std::min(tail.text.find_first_not_of(' '), tail.text.size());
  tail.caseKept = tail.text.substr(start);
  tail.text = upperCaseCp437(tail.caseKept);
  tail.origins.erase(tail.origins.begin(),
                     tail.origins.begin() + static_cast<std::ptrdiff_t>(start));
  return tail;
}

bool helpRequested(std::string_view tail) {
  return tail.empty() || tail == "/H";
}

}  // namespace tolbrix
