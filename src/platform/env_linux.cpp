#include <cstdlib>

#include "platform/env.h"

namespace tallyglass::platform {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace tallyglass::platform
