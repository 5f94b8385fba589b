#include "util/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ios>
#include <system_error>

#include "platform/path.h"

namespace tallyglass::util {

Result<std::string> ReadFileBytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return Fail(platform::Utf8FromPath(path) + " is a folder, not a file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + platform::Utf8FromPath(path) + ": " + std::strerror(errno));
  // The stream library reports a failed read (EISDIR, EIO) by throwing from its buffer, even with
  // its exceptions turned off.
  try {
    std::string bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return Fail("cannot read " + platform::Utf8FromPath(path));
    return bytes;
  } catch (const std::exception& e) {
    return Fail("cannot read " + platform::Utf8FromPath(path) + ": " + e.what());
  }
}

}  // namespace tallyglass::util
