// The report of a failed run, the line that says it in words, and the exit status that goes
// with it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "cmdline/reply_settings.h"
#include "platform/console.h"
#include "run_error.h"

namespace tolbrix {

inline constexpr int EXIT_STATUS_OK = 0;
// A command line without a switch posts nothing, so a script's `|| exit` must see it. No error
// number is 2, and shells use it for a command used wrongly.
inline constexpr int EXIT_STATUS_NO_SWITCH = 2;
// Memory can run out anywhere; it is one failure, with one location.
inline constexpr RunError RUN_OUT_OF_MEMORY{ErrorNumber::OUT_OF_MEMORY, Location::MEMORY};

// The text of a report, held in a buffer of its own: it is written when memory has run out too.
struct ErrorReport {
  std::array<char, 48> bytes;
  std::size_t size;

  std::string_view text() const { return {bytes.data(), size}; }
};

// "Error 53  at pgm-ctr: 4 ": each number stands between two blanks, a sign's place before it
// and one blank behind, the form in which scripts have long matched the report, and no line end
// follows.
ErrorReport errorReport(const RunError& failure);

// What failed, why and what to do, naming the file or switch from the settings of the run:
// "cannot open the list file NOTES.TXT: no such file (name it with /L:, relative to the current
// folder)". Without settings (the run failed before it had any) no name is given.
std::string errorWords(const RunError& failure, const ReplySettings* settings);

// Writes the failure and gives the exit status of the failed run: the error number, so that a
// script sees what the sysop sees. For a person, the report on a line of its own and the words
// below it; for a log, one line: "tolbrix: error 53 at location 1: " and the words.
int failRun(Console& console, const RunError& failure, const ReplySettings* settings = nullptr);

}  // namespace tolbrix
