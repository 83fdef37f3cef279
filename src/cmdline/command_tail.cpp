#include "cmdline/command_tail.h"

#include "platform/cp437.h"

namespace tolbrix {

std::string joinArguments(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) tail += ' ';
    tail += utf8ToCp437(argument, NoForm::MARK);
  }
  return tail;
}

CommandTail readCommandTail(const std::vector<std::string>& arguments) {
  const std::string joined = joinArguments(arguments);
  // Only the blank counts here: a leading tab stays in the tail.
  const std::size_t start = joined.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  std::string caseKept = joined.substr(start);
  std::string text = upperCaseCp437(caseKept);
  return {std::move(text), std::move(caseKept)};
}

bool helpRequested(std::string_view tail) {
  return tail.empty() || tail == "/H";
}

}  // namespace tolbrix
