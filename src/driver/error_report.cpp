#include "driver/error_report.h"

#include <cstdio>

namespace tolbrix {

ErrorReport errorReport(const RunError& failure) {
  ErrorReport report{};
  const int size =
      std::snprintf(report.bytes.data(), report.bytes.size(), "Error %u  at pgm-ctr: %u ",
                    static_cast<unsigned>(failure.number), static_cast<unsigned>(failure.location));
  report.size = static_cast<std::size_t>(size);
  return report;
}

int failRun(Console& console, const RunError& failure) {
  // The report starts a line of its own even when the cursor already stands in the first column.
  console.newLine();
  console.write(errorReport(failure).text());
  return static_cast<int>(failure.number);
}

}  // namespace tolbrix
