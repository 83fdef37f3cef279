// The screens as the tests expect them: in code page 437 as the program writes them to its
// console, and as UTF-8 as they reach a terminal or standard error.
#pragma once

#include <string>

#include "cmdline/screens.h"
#include "platform/cp437.h"

namespace tolbrix::test {

inline std::string helpScreen() {
  std::string text;
  for (const std::string_view line : helpLines())
    text += std::string(line) + "\n";
  return text;
}

// An empty line, the box, an empty line: without the clear sequence, which comes before it.
inline std::string bannerScreen() {
  std::string text = "\n";
  for (const std::string& line : bannerBoxLines())
    text += line + "\n";
  return text + "\n";
}

inline std::string helpScreenUtf8() {
  return cp437ToUtf8(helpScreen());
}

inline std::string bannerScreenUtf8() {
  return cp437ToUtf8(bannerScreen());
}

// The report of a failure, on its own line after the banner.
inline std::string reportAfterBanner(int number, int location) {
  return bannerScreenUtf8() + "\nError " + std::to_string(number) +
         "  at pgm-ctr: " + std::to_string(location) + " ";
}

}  // namespace tolbrix::test
