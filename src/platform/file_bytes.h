// The whole content of a file the person named (a file to import). Never throws: a folder, a
// file that vanished or a read that fails is an error whose text names the path and the cause.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

namespace tallyglass::platform {

// "cannot read PATH: CAUSE" on failure; "PATH is a folder, not a file" for a folder.
Result<std::string> ReadFileBytes(const std::filesystem::path& path);

}  // namespace tallyglass::platform
