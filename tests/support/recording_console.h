// A console that keeps a transcript of what the program showed, for byte-exact checks.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace tolbrix::test {

// The transcript holds the written bytes as they are, "\n" for each line end and CLEAR_MARK
// for each clearing of the screen.
class RecordingConsole final : public Console {
 public:
  static constexpr std::string_view CLEAR_MARK = "<clear>";

  ConsoleReader reader() const override { return readBy; }
  void write(std::string_view cp437) override { transcript += cp437; }
  void newLine() override { transcript += '\n'; }
  void clear() override { transcript += CLEAR_MARK; }

  ConsoleReader readBy = ConsoleReader::PERSON;
  std::string transcript;
};

}  // namespace tolbrix::test
