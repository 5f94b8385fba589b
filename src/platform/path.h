// Paths are UTF-8 text everywhere in the program. std::filesystem::path converts a narrow string
// through the C library's multibyte code page, which on Windows is the ANSI code page and not
// UTF-8: a folder such as "少女前线2：追放" would come out garbled. These two go through char8_t
// instead, which both platforms convert as UTF-8. Use them wherever text becomes a path or a
// path becomes text. Pure functions; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tallyglass::platform {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace tallyglass::platform
