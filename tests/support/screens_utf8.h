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

// The report of a failure, on its own line after the banner.
inline std::string reportAfterBanner(int number, int location) {
  return bannerScreenUtf8() + "\nError " + std::to_string(number) +
         "  at pgm-ctr: " + std::to_string(location) + " ";
}

}  // namespace tolbrix::test
