/*
 * Checks the 128-byte message header field by field, and the "Posted" stamp that shows the same
 * moment. buildMessageHeader makes the block from the settings and one ClockInstant; headerBlock
 * adds the block count for a message, and putPartNumber rewrites the subject afterwards. Date and
 * time depend on the process's time zone, so those tests run on the InUtc fixture, which sets TZ
 * and restores it.
 */
#include "packet/message_header.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "cmdline/reply_settings.h"
#include "packet/layout.h"
#include "support/hex_rows.h"
#include "support/packet_bytes.h"
#include "support/printers.h"

namespace tolbrix {
namespace {

using test::headerBlock;

TEST(HeaderBlock, BlockCountLeftJustifiedInSixBytes) {
  const MessageHeader header = buildMessageHeader(defaultSettings(), {1'700'000'000, 0});
  // The counts have one to three digits, and blanks on the right fill each to six bytes.
  for (const auto& [count, field] : {std::pair{2, "2     "}, std::pair{10, "10    "},
                                     std::pair{100, "100   "}, std::pair{194, "194   "}}) {
    SCOPED_TRACE(count);
    const std::string block = headerBlock(header, count);
    EXPECT_EQ(fieldOf(block, header::BLOCK_COUNT), field);
    // Nothing else of the run's block changes.
    EXPECT_EQ(block.substr(0, header::BLOCK_COUNT.offset),
              header.block.substr(0, header::BLOCK_COUNT.offset));
    const std::size_t after = header::BLOCK_COUNT.offset + header::BLOCK_COUNT.width;
    EXPECT_EQ(block.substr(after), header.block.substr(after));
  }
}

// The header tests read the clock in UTC, whatever the machine's zone.
class InUtc : public ::testing::Test {
 protected:
  // Copies the old value into a string at once, because the setenv below may invalidate the
  // pointer that getenv returned.
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    if (zone != nullptr) savedZone_ = zone;
    // Kept apart from the text, since a TZ that is set but empty is not the same as one that is
    // unset.
    hadZone_ = zone != nullptr;
    setenv("TZ", "UTC0", 1);
    // Makes the C library take over the changed TZ; not every conversion function is bound to look
    // at it by itself.
    tzset();
  }
  // Also undoes the zones that a test body sets by itself, so that later tests in the process see
  // the zone they started with.
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Builds the instant from UTC fields. timegm ignores TZ, so the result is the same whatever zone
  // a test has set. The milliseconds become nanoseconds: 490 gives 490,000,000.
  static ClockInstant at(int year, int month, int day, int hour, int minute, int second,
                         std::int64_t milliseconds) {
    tm fields{};
    // tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    fields.tm_year = year - 1900, fields.tm_mon = month - 1, fields.tm_mday = day;
    fields.tm_hour = hour, fields.tm_min = minute, fields.tm_sec = second;
    return {static_cast<std::int64_t>(timegm(&fields)), milliseconds * 1'000'000};
  }

 private:
  std::string savedZone_;
  bool hadZone_ = false;
};

using BuildMessageHeader = InUtc;

TEST_F(BuildMessageHeader, DefaultsByteForByte) {
  const MessageHeader header = buildMessageHeader(defaultSettings(), at(2026, 3, 4, 14, 5, 0, 0));
  // The parts add up to 128 bytes: 1 + 7 + 8 + 5, three names of 25, 20 blanks, 6 for the count
  // and 6 at the end. The last part gives its length because it holds NUL bytes, at which a plain
  // literal would end.
  const std::string expected = std::string("-") + "0      " + "03-04-26" + "14:05" + "ALL" +
                               std::string(22, ' ') + "Sysop" + std::string(20, ' ') +
                               "Message from Sysop" + std::string(7, ' ') + std::string(20, ' ') +
                               "2     " + std::string("\xE1\x00\x00\x00\x00\x00", 6);
  EXPECT_BYTES_EQ(expected, headerBlock(header, 2));
}

// Text fields are 25 bytes wide: 30 letters lose their last 5, "mary" gets 21 blanks, and an empty
// subject is all blanks. Neither the letter case nor the status character is changed.
TEST_F(BuildMessageHeader, FieldsAreCutOrFilledAndTakenAsTheyAre) {
  ReplySettings settings = defaultSettings();
  settings.status = '*';
  settings.fromName = std::string(30, 'F');
  settings.toName = "mary";
  settings.subject = "";
  const std::string block =
      headerBlock(buildMessageHeader(settings, at(2026, 3, 4, 0, 0, 0, 0)), 10);
  EXPECT_EQ(block[0], '*');
  EXPECT_EQ(fieldOf(block, header::FROM_NAME), std::string(25, 'F'));
  EXPECT_EQ(fieldOf(block, header::TO_NAME), "mary" + std::string(21, ' '));
  EXPECT_EQ(fieldOf(block, header::SUBJECT), std::string(25, ' '));
  EXPECT_EQ(fieldOf(block, header::BLOCK_COUNT), "10    ");
}

TEST_F(BuildMessageHeader, ConferenceTextAndNumber) {
  struct Row {
    std::string conference;
    std::string text;    // empty: error 6
    const char* number;  // two bytes, low first
  };
  // The number must fit 16 signed bits: 32767 passes and 32768 overflows. A half goes to the even
  // neighbour, so 2.5 gives 2 and 3.5 gives 4. Hexadecimal is taken as a bit pattern, so &HFFFF is
  // -1, while &H10000 has too many bits. Text that is no number gives 0. The binary field is two's
  // complement, low byte first: -3 is 0xFFFD, stored as FD FF.
  const Row rows[] = {
      {"12", "12     ", "\x0C\x00"},
      {" 7", "7      ", "\x07\x00"},
      {"ABC", "0      ", "\x00\x00"},
      {"-3", "-3     ", "\xFD\xFF"},
      {"70000", "", nullptr},
      {"32767", "32767  ", "\xFF\x7F"},
      {"32768", "", nullptr},
      {"-32768", "-32768 ", "\x00\x80"},
      {"+12", "12     ", "\x0C\x00"},
      {"007", "7      ", "\x07\x00"},
      {"2.5", "2      ", "\x02\x00"},
      {"3.5", "4      ", "\x04\x00"},
      {"12345678", "", nullptr},
      {"&H10", "16     ", "\x10\x00"},
      {"&HFFFF", "-1     ", "\xFF\xFF"},
      {"1E2", "100    ", "\x64\x00"},
      {"5E", "0      ", "\x00\x00"},
      {"1E999", "", nullptr},
      {"&H10000", "", nullptr},
      {"", "0      ", "\x00\x00"},
      {"1234567.9", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.conference);
    ReplySettings settings = defaultSettings();
    settings.conference = row.conference;
    if (row.text.empty()) {
      EXPECT_EQ(test::failureOf([&] { buildMessageHeader(settings, at(2026, 1, 1, 0, 0, 0, 0)); }),
                (RunError{ErrorNumber::OVERFLOW_16_BIT, Location::CONFERENCE_NUMBER}));
      continue;
    }
    const std::string block =
        headerBlock(buildMessageHeader(settings, at(2026, 1, 1, 0, 0, 0, 0)), 2);
    EXPECT_EQ(fieldOf(block, header::CONFERENCE_TEXT), row.text);
    // The length is given because the bytes may include NUL, as in "\x0C\x00".
    EXPECT_EQ(fieldOf(block, header::CONFERENCE_NUMBER), std::string(row.number, 2));
  }
}

TEST_F(BuildMessageHeader, DateAndTimeComeFromTheInstantRoundedOnce) {
  struct Row {
    const char* name;
    ClockInstant instant;
    std::string date;
    std::string time;
  };
  // The instant is rounded to a whole second before it is split into fields, so one carry runs
  // through all of them: 23:59:59.700 on December 31 becomes 00:00 on January 1 of the next year.
  // Rounding date and time apart could pair the new time with the old day.
  const Row rows[] = {
      {"below the half second", at(2026, 3, 4, 14, 5, 59, 490), "03-04-26", "14:05"},
      {"the half second rounds up", at(2026, 3, 4, 14, 5, 59, 500), "03-04-26", "14:06"},
      {"the carry reaches the hour", at(2026, 3, 4, 9, 59, 59, 999), "03-04-26", "10:00"},
      {"the carry reaches the new year", at(2026, 12, 31, 23, 59, 59, 700), "01-01-27", "00:00"},
      {"a leap day", at(2028, 2, 29, 23, 0, 1, 0), "02-29-28", "23:00"},
      {"the year 2000", at(2000, 1, 2, 3, 4, 5, 0), "01-02-00", "03:04"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string block = headerBlock(buildMessageHeader(defaultSettings(), row.instant), 2);
    EXPECT_EQ(fieldOf(block, header::DATE), row.date);
    EXPECT_EQ(fieldOf(block, header::TIME), row.time);
  }
}

using PostedStamp = InUtc;

TEST_F(PostedStamp, TheHeadersInstantInLocalTimeWithItsOffset) {
  struct Row {
    const char* zone;  // POSIX zones, which need no zone files
    ClockInstant instant;
    std::string stamp;
  };
  // The sign in a POSIX zone is the reverse of the one in the stamp: it tells what to add to local
  // time to get UTC. "CET-1" is thus +0100, and "NST+3:30" moves 02:00 back to 22:30 of the day
  // before, with -0330.
  const Row rows[] = {
      {"UTC0", at(2026, 3, 4, 14, 5, 9, 0), "Posted 2026-03-04 14:05:09 +0000"},
      {"UTC0", at(2026, 3, 4, 14, 5, 59, 499), "Posted 2026-03-04 14:05:59 +0000"},
      {"UTC0", at(2026, 12, 31, 23, 59, 59, 700), "Posted 2027-01-01 00:00:00 +0000"},
      {"CET-1", at(2026, 3, 4, 14, 5, 9, 0), "Posted 2026-03-04 15:05:09 +0100"},
      {"IST-5:30", at(2026, 3, 4, 20, 0, 0, 0), "Posted 2026-03-05 01:30:00 +0530"},
      {"NST+3:30", at(2026, 3, 4, 2, 0, 0, 0), "Posted 2026-03-03 22:30:00 -0330"},
      {"<+0545>-5:45", at(2026, 3, 4, 0, 0, 1, 0), "Posted 2026-03-04 05:45:01 +0545"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + " " + row.stamp);
    // Set for each row, after the instants were built; the stamp and the header below are both
    // made under this zone.
    setenv("TZ", row.zone, 1);
    tzset();
    const std::string stamp = postedStamp(row.instant);
    EXPECT_EQ(stamp, row.stamp);
    EXPECT_EQ(stamp.size(), STAMP_BYTES);
    // The header shows the same moment: MM-DD-YY and HH:MM of the stamp.
    const std::string block = headerBlock(buildMessageHeader(defaultSettings(), row.instant), 2);
    // The stamp has "Posted " in 0 to 6, the year from 7, the month at 12, the day at 15 and the
    // time from 18; offset 9 skips the century.
    EXPECT_EQ(fieldOf(block, header::DATE),
              stamp.substr(12, 2) + "-" + stamp.substr(15, 2) + "-" + stamp.substr(9, 2));
    EXPECT_EQ(fieldOf(block, header::TIME), stamp.substr(18, 5));
  }
}

TEST(PutPartNumber, CutsTheSubjectToMakeRoomForTheNumber) {
  struct Row {
    std::string subject;  // as the switch gave it
    PartNumber number;
    std::string field;
  };
  // The number is written as wide as the total, so 1 of 12 is "01/12"; a total of 0 leaves the
  // total out. The suffix has to fit into the 25 bytes: " (1/3)" takes 6, which leaves 19 for the
  // subject, and " (02/12)" takes 8, which leaves 17. Blanks left at the cut are dropped before
  // the suffix, whose own leading blank stays even behind an empty subject.
  const Row rows[] = {
      {"DISK REPORT", {1, 3}, "DISK REPORT (1/3)"},
      {"DISK REPORT", {3, 3}, "DISK REPORT (3/3)"},
      {"DISK REPORT", {1, 12}, "DISK REPORT (01/12)"},
      {"DISK REPORT", {12, 12}, "DISK REPORT (12/12)"},
      {"DISK REPORT", {7, 100}, "DISK REPORT (007/100)"},
      {"DISK REPORT", {3, 0}, "DISK REPORT (3)"},
      {"DISK REPORT", {1234, 0}, "DISK REPORT (1234)"},
      {"A SUBJECT OF TWENTY-FIVE", {1, 3}, "A SUBJECT OF TWENTY (1/3)"},
      {"A SUBJECT OF THIRTY-TWO LETTERS", {2, 12}, "A SUBJECT OF THIR (02/12)"},
      {"BLANKS AT THE CUT    ABCDEFG", {1, 3}, "BLANKS AT THE CUT (1/3)"},
      {"", {1, 2}, " (1/2)"},
      {std::string(25, 'S'), {1, 0}, std::string(21, 'S') + " (1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    ReplySettings settings = defaultSettings();
    settings.subject = row.subject;
    const MessageHeader header = buildMessageHeader(settings, {1'700'000'000, 0});
    std::string block = headerBlock(header, 2);
    // Works in place on a finished block, so the subject has to be there already.
    putPartNumber(block.data(), row.number);
    EXPECT_EQ(fieldOf(block, header::SUBJECT), fixedWidth(row.field, header::SUBJECT.width));
    // Nothing but the subject changes.
    putField(block, header::SUBJECT, settings.subject);
    EXPECT_EQ(block, headerBlock(header, 2));
  }
}

}  // namespace
}  // namespace tolbrix
