/*
 * Pins the report of a failed run and its exit status: failRun puts a line feed before the report
 * and returns the error number itself as the status.
 */
#include "driver/error_report.h"

#include <gtest/gtest.h>

#include "support/printers.h"

#include "support/recording_console.h"

namespace tolbrix {
namespace {

TEST(FailRun, WritesOneReportLineOnAFreshLineWithoutALineEnd) {
  test::RecordingConsole console;
  const int status = failRun(console, {ErrorNumber::FILE_NOT_FOUND, Location::LIST_OPEN});
  EXPECT_EQ(console.transcript, "\nError 53  at pgm-ctr: 1 ");
  EXPECT_EQ(status, 53);
}

TEST(ErrorReport, NumbersStandBetweenBlanks) {
  EXPECT_EQ(errorReport({ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_NUMBER}).text(),
            "Error 6  at pgm-ctr: 11 ");
  // The blank after the last number belongs to the text, and no line end follows it.
  EXPECT_EQ(errorReport({ErrorNumber::PATH_ACCESS, Location::PACKET_CLOSE}).text(),
            "Error 75  at pgm-ctr: 10 ");
}

}  // namespace
}  // namespace tolbrix
