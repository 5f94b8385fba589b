#include "platform/config_dir.h"

#include "platform/path.h"

namespace tallyglass::platform {

std::string ProfileDir(const std::string& config_dir) {
  return Utf8FromPath(PathFromUtf8(config_dir) / "Quillor" / "Tallyglass");
}

}  // namespace tallyglass::platform
