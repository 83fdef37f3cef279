#include "platform/clock.h"

#include <time.h>

// Built against a C library older than 2.34 on a 32-bit machine (the portable companions for
// armhf), time_t is 32 bits wide, and the clock would stop at 2038-01-19 03:14:07 UTC. Such a
// program still takes the 64-bit calls of the C library it runs on where that has them (2.34
// on): weak references, null on an older one, which has no 64-bit time at all.
extern "C" {
struct ClockTimespec64 {
  std::int64_t seconds;
  std::int32_t nanoseconds;
  std::int32_t padding;
};
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
[[gnu::weak]] int __clock_gettime64(clockid_t clock, ClockTimespec64* now);
[[gnu::weak]] tm* __localtime64_r(const std::int64_t* time, tm* local);
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)
}

namespace tolbrix {

namespace {

constexpr bool NARROW_TIME = sizeof(time_t) < sizeof(std::int64_t);

LocalDateTime fromTm(const tm& local) {
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(local.tm_gmtoff)};
}

}  // namespace

ClockInstant readClock() {
  if constexpr (NARROW_TIME) {
    ClockTimespec64 wide{};
    if (__clock_gettime64 != nullptr && __clock_gettime64(CLOCK_REALTIME, &wide) == 0) {
      return {wide.seconds, wide.nanoseconds};
    }
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec)};
}

LocalDateTime localDateTime(std::int64_t seconds) {
  tm local{};
  if constexpr (NARROW_TIME) {
    if (__localtime64_r != nullptr && __localtime64_r(&seconds, &local) != nullptr) {
      return fromTm(local);
    }
  }
  const auto time = static_cast<time_t>(seconds);
  localtime_r(&time, &local);
  return fromTm(local);
}

}  // namespace tolbrix
