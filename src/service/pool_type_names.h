// The names of the pool types, in the page's five languages, for exports and the command line
// that people read (the page's own catalogue holds the same texts).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tallyglass::service {

// The pool types the game's table is known to list, in the page's column order.
std::span<const std::int64_t> NamedPoolTypes();

// The name of a pool type in a page language ("zh-CN", "zh-TW", "en", "ja", "kr"; "ko" is
// Korean too; any other reads English). A pool type without a name of its own, one the game's
// table lists today but not when this was written, is "Pool type N" in that language.
std::string PoolTypeName(std::int64_t poolType, std::string_view lang);

}  // namespace tallyglass::service
