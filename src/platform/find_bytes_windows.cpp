#include <algorithm>
#include <functional>

#include "platform/find_bytes.h"

namespace tallyglass::platform {

std::size_t FindBytes(std::string_view haystack, std::string_view needle) {
  const auto hit = std::search(haystack.begin(), haystack.end(),
                               std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  if (hit == haystack.end() && !needle.empty()) return std::string_view::npos;
  return static_cast<std::size_t>(hit - haystack.begin());
}

}  // namespace tallyglass::platform
