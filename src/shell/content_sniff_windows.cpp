#include <string_view>

#include "shell/content_sniff.h"

namespace tallyglass::shell {

// Windows has no detection that knows fonts (FindMimeFromData does not), and only the page's
// own files are ever served, so their signatures are enough.
std::string SniffContentType(std::string_view data) {
  using namespace std::string_view_literals;
  static constexpr struct {
    std::string_view magic;
    const char* type;
  } kSignatures[] = {
      {"wOF2"sv, "font/woff2"},
      {"wOFF"sv, "font/woff"},
      {"OTTO"sv, "font/otf"},
      {"\x00\x01\x00\x00"sv, "font/ttf"},
      {"\x89PNG\r\n\x1a\n"sv, "image/png"},
  };
  for (const auto& s : kSignatures) {
    if (data.starts_with(s.magic)) return s.type;
  }
  return "application/octet-stream";
}

}  // namespace tallyglass::shell
