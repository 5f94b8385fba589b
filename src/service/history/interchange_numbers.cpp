// JSON number tokens decided on their digits (see the header): the simdjson walk checks tokens it
// reads itself, the validator judges integers written with a fraction or an exponent, and the
// streaming parser's copy replaces the numbers a double cannot hold.
#include "service/history/interchange_numbers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace tallyglass::service {

bool IsJsonNumber(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

Integral ExactInteger(std::string_view t, std::int64_t& out) {
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  std::string digits;
  std::size_t i = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') digits += t[i++];
  std::int64_t exponent = 0;
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      digits += t[i];
      --exponent;
    }
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool down = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::int64_t e = 0;
    // Beyond a million the exponent's size no longer changes the verdict.
    for (; i < t.size(); ++i) e = std::min<std::int64_t>(e * 10 + (t[i] - '0'), 1'000'000);
    exponent += down ? -e : e;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out = 0;
    return Integral::Yes;
  }
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0) return Integral::No;
  if (static_cast<std::int64_t>(digits.size()) + exponent > 19) return Integral::OutOfRange;
  digits.append(static_cast<std::size_t>(exponent), '0');
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return Integral::OutOfRange;
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return Integral::OutOfRange;
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return Integral::Yes;
}

// Read without the locale's decimal point, as the streaming parser reads numbers.
bool BeyondDouble(std::string_view token) {
  double value = 0;
  auto read = std::from_chars(token.data(), token.data() + token.size(), value);
  if (read.ec != std::errc::result_out_of_range) return false;
  // Too large or too small: told apart by the power of ten of its first significant digit.
  const std::size_t e = std::min(token.find_first_of("eE"), token.size());
  std::string_view mantissa = token.substr(0, e);
  if (mantissa.starts_with('-')) mantissa.remove_prefix(1);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  std::int64_t order = first < point ? static_cast<std::int64_t>(point - first) - 1
                                     : -static_cast<std::int64_t>(first - point);
  std::string_view exponent = e < token.size() ? token.substr(e + 1) : std::string_view();
  const bool down = exponent.starts_with('-');
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
  std::int64_t power = 0;
  for (char c : exponent) power = std::min<std::int64_t>(power * 10 + (c - '0'), 1'000'000);
  return order + (down ? -power : power) > 0;
}

}  // namespace tallyglass::service
