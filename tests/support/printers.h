// How test failures show the program's own records.
#pragma once

#include <optional>
#include <ostream>

#include "run_error.h"

namespace tolbrix {

inline void PrintTo(const RunError& failure, std::ostream* out) {
  *out << "error " << static_cast<int>(failure.number) << " at "
       << static_cast<int>(failure.location);
}

namespace test {

// The failure that `action` throws, or nothing when it goes through.
template <typename Action>
std::optional<RunError> failureOf(Action&& action) {
  try {
    action();
  } catch (const RunError& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace test
}  // namespace tolbrix
