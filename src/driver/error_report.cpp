#include "driver/error_report.h"

namespace tolbrix {
namespace {

std::string numberForm(unsigned value) {
  return " " + std::to_string(value) + " ";
}

}  // namespace

std::string errorReport(const RunError& failure) {
  return "Error" + numberForm(static_cast<unsigned>(failure.number)) +
         " at pgm-ctr:" + numberForm(static_cast<unsigned>(failure.location));
}

int failRun(Console& console, const RunError& failure) {
  // The report starts a line of its own even when the cursor already stands in the first column.
  console.newLine();
  console.write(errorReport(failure));
  return static_cast<int>(failure.number);
}

}  // namespace tolbrix
