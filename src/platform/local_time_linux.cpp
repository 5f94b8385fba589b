#include "platform/local_time.h"

namespace tallyglass::platform {

LocalTime ToLocalTime(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  LocalTime out;
  localtime_r(&t, &out.tm);
  out.utc_offset_seconds = out.tm.tm_gmtoff;
  return out;
}

}  // namespace tallyglass::platform
