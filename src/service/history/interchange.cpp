#include "service/history/interchange.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace tallyglass::service {
namespace {

constexpr std::array<std::string_view, 6> kServers = {"cn", "us", "intl", "jp", "kr", "tw"};

}  // namespace

bool IsKnownServer(std::string_view server) {
  for (auto s : kServers) {
    if (s == server) return true;
  }
  return false;
}

bool IsEntryId(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int ServerTimezone(std::string_view server) { return server == "cn" ? 8 : 0; }

std::string FormatPullTime(std::int64_t timestamp, int timezoneHours) {
  using namespace std::chrono;
  sys_seconds at{seconds{timestamp + std::int64_t{timezoneHours} * 3600}};
  auto day = floor<days>(at);
  year_month_day ymd{day};
  hh_mm_ss hms{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return text;
}

std::optional<std::int64_t> ParsePullTime(std::string_view text, int timezoneHours) {
  // YYYY-MM-DD HH:MM:SS, every digit in its place.
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  using namespace std::chrono;
  year_month_day ymd{year{num(0, 4)}, month{static_cast<unsigned>(num(5, 2))},
                     day{static_cast<unsigned>(num(8, 2))}};
  int h = num(11, 2), m = num(14, 2), s = num(17, 2);
  if (!ymd.ok() || ymd.year() < year{1970} || h > 23 || m > 59 || s > 59) return std::nullopt;
  std::int64_t t = sys_days{ymd}.time_since_epoch().count() * std::int64_t{86400} + h * 3600 +
                   m * 60 + s - std::int64_t{timezoneHours} * 3600;
  return t;
}

}  // namespace tallyglass::service
