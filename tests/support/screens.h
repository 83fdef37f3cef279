// The screens as the tests expect them: in code page 437 as the program writes them to its
// console, and as UTF-8 as they reach a terminal or standard error.
#pragma once

#include <string>

#include <gtest/gtest.h>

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

// The start of the one line that a failure writes to a log, up to its words.
inline std::string logReportLead(int number, int location) {
  return "tolbrix: error " + std::to_string(number) + " at location " + std::to_string(location) +
         ": ";
}

// Without a terminal, a failure writes that one line, last; only notes stand before it.
inline void expectLogReport(const std::string& console, int number, int location) {
  const std::size_t start = console.rfind('\n', console.size() - 2) + 1;  // 0 after npos
  EXPECT_TRUE(console.substr(start).starts_with(logReportLead(number, location))) << console;
  EXPECT_TRUE(console.ends_with('\n')) << console;
  EXPECT_EQ(console.find("tolbrix: "), start) << console;
}

}  // namespace tolbrix::test
