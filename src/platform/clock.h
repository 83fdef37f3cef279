// The clock: the instant of the run, and the machine's local calendar for it.
#pragma once

#include <cstdint>
#include <functional>

namespace tolbrix {

struct ClockInstant {
  std::int64_t seconds;      // since the epoch
  std::int64_t nanoseconds;  // 0 to 999,999,999
};

using ClockReader = std::function<ClockInstant()>;

struct LocalDateTime {
  int year;   // e.g. 2026
  int month;  // 1 to 12
  int day;    // 1 to 31
  int hour;   // 0 to 23
  int minute;
  int second;
  int offsetSeconds;  // of the local time from UTC, east positive: 3600 for +0100
};

ClockInstant readClock();
// The local date and time of day of an instant, in the machine's time zone.
LocalDateTime localDateTime(std::int64_t seconds);

}  // namespace tolbrix
