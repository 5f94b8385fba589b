#include "service/statistics/gacha_pool.h"

#include <charconv>
#include <string>
#include <vector>

namespace tallyglass::service {
namespace {

// The game writes some lists with the full-width colon U+FF1A; it means the same as ':'.
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

std::string NormaliseColons(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, kFullWidthColon.size()) == kFullWidthColon) {
      out += ':';
      i += kFullWidthColon.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Every piece between separators, empty ones included ("a,,b" gives three, "" gives one).
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool StripPrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Parses every ':'-separated piece of text into set.
Result<void> AddIds(std::string_view text, IdSet& set) {
  for (std::string_view piece : Split(text, ':')) {
    auto id = ParseIdText(piece);
    if (!id) return Fail(id.error());
    set.insert(*id);
  }
  return {};
}

// A rank list: parts "5:a:b", "4:c", "3:d:e". The prefixes are tried in this order, each on what
// the one before left, so "5:4:7" puts 4 and 7 into the rank-5 set and then 7 into the rank-4
// set. A part without any of these prefixes (an empty one too) is ignored.
Result<void> AddRankList(const std::string& raw, GachaPoolInfo& pool) {
  std::string text = NormaliseColons(raw);
  for (std::string_view part : Split(text, ',')) {
    if (StripPrefix(part, "5:")) {
      if (auto r = AddIds(part, pool.Rank5Item); !r) return r;
    }
    if (StripPrefix(part, "4:")) {
      if (auto r = AddIds(part, pool.Rank4Item); !r) return r;
    }
    if (StripPrefix(part, "3:")) {
      if (auto r = AddIds(part, pool.Rank3Item); !r) return r;
    }
  }
  return {};
}

}  // namespace

Result<std::int64_t> ParseIdText(std::string_view text) {
  auto invalid = [&](const char* why) {
    return Fail("parsing \"" + std::string(text) + "\": " + why);
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return invalid("invalid syntax");
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid("invalid syntax");
  }
  // Parse the magnitude unsigned so INT64_MIN, whose magnitude exceeds INT64_MAX, fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec == std::errc::result_out_of_range) return invalid("value out of range");
  if (ec != std::errc() || end != digits.data() + digits.size()) return invalid("invalid syntax");
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return invalid("value out of range");
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > kMaxPositive) return invalid("value out of range");
  return static_cast<std::int64_t>(magnitude);
}

Result<GachaPoolInfo> ParseGachaPool(const Gacha& row) {
  GachaPoolInfo pool;
  pool.Type = row.type();
  if (!row.gunupcharacter().empty()) {
    // One doll, parsed whole: "1027:1029" is an error, not two ids.
    auto id = ParseIdText(NormaliseColons(row.gunupcharacter()));
    if (!id) return Fail(id.error());
    pool.UpItem.insert(*id);
  }
  if (!row.weaponupitem().empty()) {
    std::string text = NormaliseColons(row.weaponupitem());
    for (std::string_view part : Split(text, ',')) {
      // Each prefix is tried once, in this order, on what the previous one left.
      StripPrefix(part, "3:");
      StripPrefix(part, "4:");
      StripPrefix(part, "5:");
      if (auto r = AddIds(part, pool.UpItem); !r) return Fail(r.error());
    }
  }
  if (!row.ratedesgun().empty()) {
    if (auto r = AddRankList(row.ratedesgun(), pool); !r) return Fail(r.error());
  }
  if (!row.ratedesweapon().empty()) {
    if (auto r = AddRankList(row.ratedesweapon(), pool); !r) return Fail(r.error());
  }
  for (std::int64_t id : row.optionalitem()) {
    pool.UpItem.insert(id);
    pool.Rank5Item.insert(id);
  }
  return pool;
}

}  // namespace tallyglass::service
