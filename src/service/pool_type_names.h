// The names of the pool types the page offers, in the page's five languages, for exports that
// people read (the page's own catalogue holds the same texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyglass::service {

// The name of a pool type in a page language ("zh-CN", "zh-TW", "en", "ja", "kr"; any other
// reads English). A pool type without a name answers "".
std::string_view PoolTypeName(std::int64_t poolType, std::string_view lang);

}  // namespace tallyglass::service
