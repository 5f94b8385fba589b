#include "platform/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ios>
#include <system_error>

#include "platform/path.h"
#include "util/error_text.h"

namespace tallyglass::platform {
namespace {

std::unexpected<Error> unreadable(std::string text) {
  return FailNamed(Error(std::move(text)), ErrorId::Unreadable);
}

}  // namespace

Result<std::string> ReadFileBytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return Fail(ErrorId::Folder, {{"path", Utf8FromPath(path)}});
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return unreadable("cannot read " + Utf8FromPath(path) + ": " + std::strerror(errno));
  // The stream library reports a failed read (EISDIR, EIO) by throwing from its buffer, even with
  // its exceptions turned off.
  try {
    std::string bytes;
    // Read in place, into room for the whole file as it is now: a file of a hundred thousand
    // pulls is 16 MB, which growing piece by piece would copy again and again.
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) {
      bytes.resize(static_cast<std::size_t>(size));
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    // Whatever the size said (a file still growing, or one whose size is not known), the rest.
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return unreadable("cannot read " + Utf8FromPath(path));
    return bytes;
  } catch (const std::exception& e) {
    return unreadable("cannot read " + Utf8FromPath(path) + ": " + e.what());
  }
}

}  // namespace tallyglass::platform
