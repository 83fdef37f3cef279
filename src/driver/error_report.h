// The one-line report of a failed run, and the exit status that goes with it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/console.h"
#include "run_error.h"

namespace tolbrix {

inline constexpr int EXIT_STATUS_OK = 0;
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

// Writes the report on a line of its own and gives the exit status of the failed run: the error
// number, so that a script sees what the sysop sees.
int failRun(Console& console, const RunError& failure);

}  // namespace tolbrix
