#include <string.h>

#include "platform/find_bytes.h"

namespace tallyglass::platform {

std::size_t FindBytes(std::string_view haystack, std::string_view needle) {
  const void* hit = memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
  if (!hit) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

}  // namespace tallyglass::platform
