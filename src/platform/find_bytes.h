// Where a byte string first occurs in a larger one: the innermost loop of reading a game log of
// hundreds of megabytes. glibc's memmem is several times faster than the standard library's
// generic searches; Windows' C library has none, and there a Boyer-Moore-Horspool search stands
// in. Pure function; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallyglass::platform {

// The offset of needle's first occurrence in haystack; std::string_view::npos when there is
// none. An empty needle is found at 0.
std::size_t FindBytes(std::string_view haystack, std::string_view needle);

}  // namespace tallyglass::platform
