/*
 * Compares the local date, time and UTC offset for given seconds since 1970 with known values,
 * under a time zone set for each row. TZ belongs to the whole process, so a guard object sets it
 * before the conversion and restores it when the row ends.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tolbrix {
namespace {

// Sets TZ for one test and puts back what was there.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // Copied first, since setenv may invalidate the pointer that getenv returned.
    if (const char* was = std::getenv("TZ")) was_ = was;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (was_) {
      setenv("TZ", was_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  // Holds no value when TZ was unset, which differs from TZ set to an empty string.
  std::optional<std::string> was_;
};

// Where the C library's time_t is 32 bits wide, the second after 2038-01-19 03:14:07 UTC would
// come out as 1901-12-13.
TEST(LocalDateTime, DatesPast2038ComeOutRight) {
  struct Row {
    const char* zone;
    std::int64_t seconds;
    LocalDateTime expected;
  };
  // In TZ, positive hours lie west of UTC: EST5 is -18000 seconds, so 03:14:08 becomes 22:14:08
  // the day before.
  const Row rows[] = {
      {"UTC0", 0, {1970, 1, 1, 0, 0, 0, 0}},
      {"UTC0", 2147483647, {2038, 1, 19, 3, 14, 7, 0}},
      {"UTC0", 2147483648, {2038, 1, 19, 3, 14, 8, 0}},
      {"UTC0", 4102444800, {2100, 1, 1, 0, 0, 0, 0}},
      {"EST5", 2147483648, {2038, 1, 18, 22, 14, 8, -18000}},
      {"CET-1", 4294967296, {2106, 2, 7, 7, 28, 16, 3600}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.seconds));
    const TimeZone zone(row.zone);
    const LocalDateTime got = localDateTime(row.seconds);
    EXPECT_EQ(got.year, row.expected.year);
    EXPECT_EQ(got.month, row.expected.month);
    EXPECT_EQ(got.day, row.expected.day);
    EXPECT_EQ(got.hour, row.expected.hour);
    EXPECT_EQ(got.minute, row.expected.minute);
    EXPECT_EQ(got.second, row.expected.second);
    EXPECT_EQ(got.offsetSeconds, row.expected.offsetSeconds);
  }
}

}  // namespace
}  // namespace tolbrix
