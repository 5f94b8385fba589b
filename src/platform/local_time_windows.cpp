#include "platform/local_time.h"

namespace tallyglass::platform {

LocalTime ToLocalTime(std::int64_t unix_seconds) {
  __time64_t t = unix_seconds;
  LocalTime out;
  if (_localtime64_s(&out.tm, &t) != 0) return out;
  // The local wall-clock time read as if it were UTC lies the offset away from the instant.
  std::tm copy = out.tm;
  out.utc_offset_seconds = static_cast<long>(_mkgmtime64(&copy) - t);
  return out;
}

}  // namespace tallyglass::platform
