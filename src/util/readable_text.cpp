#include "util/readable_text.h"

#include <cstdint>
#include <cstdio>

namespace tallyglass::util {
namespace {

// The length of the UTF-8 sequence at text[i] and its code point; 0 when the bytes there are not
// UTF-8 (a stray continuation byte, an overlong or surrogate form, a sequence cut short).
std::size_t Utf8At(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t n;
  std::uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Characters that move the cursor, end a line or turn text around on a terminal or in a notice.
bool IsControl(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
         cp == 0x200F || cp == 0xFEFF;
}

std::string Escaped(std::string_view text, std::size_t max_chars, bool quoted) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  char buf[8];
  while (i < text.size()) {
    if (chars == max_chars) break;
    ++chars;
    std::uint32_t cp = 0;
    std::size_t n = Utf8At(text, i, cp);
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (IsControl(cp)) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
      out += buf;
    } else if (quoted && (cp == '"' || cp == '\\')) {
      out += '\\';
      out += static_cast<char>(cp);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  if (quoted) out = '"' + out + '"';
  if (i < text.size()) out += "\xE2\x80\xA6";  // …
  return out;
}

}  // namespace

std::string Quoted(std::string_view text, std::size_t max_chars) {
  return Escaped(text, max_chars, true);
}

std::string Readable(std::string_view text, std::size_t max_chars) {
  return Escaped(text, max_chars, false);
}

}  // namespace tallyglass::util
