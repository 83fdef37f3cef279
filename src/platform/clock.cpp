/*
 * Reads the system's wall clock and, independently, has the C library break seconds into local
 * calendar fields.
 */
#include "platform/clock.h"

#include <time.h>

namespace tolbrix {

ClockInstant readClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec)};
}

LocalDateTime localDateTime(std::int64_t seconds) {
  const auto time = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&time, &local);
  // tm counts years from 1900 and months from 0, so 126 and 0 give 2026 and 1.
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(local.tm_gmtoff)};
}

}  // namespace tolbrix
