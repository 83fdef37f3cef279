// The screens as the program writes them to a terminal or to standard error: UTF-8.
#pragma once

#include <string>

#include "cmdline/screens.h"
#include "platform/cp437.h"

namespace tolbrix::test {

inline std::string helpScreenUtf8() {
  std::string text;
  for (const std::string_view line : helpLines())
    text += cp437ToUtf8(line) + "\n";
  return text;
}

// Without the clear sequence, which only goes to a terminal.
inline std::string bannerScreenUtf8() {
  std::string text = "\n";
  for (const std::string& line : bannerBoxLines())
    text += cp437ToUtf8(line) + "\n";
  return text + "\n";
}

}  // namespace tolbrix::test
