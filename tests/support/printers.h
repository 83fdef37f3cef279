// How test failures show the program's own records.
#pragma once

#include <ostream>

#include "driver/run_error.h"

namespace tolbrix {

inline void PrintTo(const RunError& failure, std::ostream* out) {
  *out << "error " << static_cast<int>(failure.number) << " at "
       << static_cast<int>(failure.location);
}

}  // namespace tolbrix
