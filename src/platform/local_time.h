// Local time with its offset from UTC. glibc hands the offset over in the broken-down time
// (tm_gmtoff); Windows' C library has no such field, so the offset is worked out there. Follows
// the process's time zone (TZ, or the system's); safe from any thread.
#pragma once

#include <cstdint>
#include <ctime>

namespace tallyglass::platform {

struct LocalTime {
  std::tm tm{};
  long utc_offset_seconds = 0;  // east of UTC is positive
};

LocalTime ToLocalTime(std::int64_t unix_seconds);

}  // namespace tallyglass::platform
