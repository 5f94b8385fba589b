// Outside text as an error message may show it: quoted, with control characters, line breaks,
// and bytes that are not UTF-8 written as escapes, and cut to a length a person reads. A file's
// content reaches a terminal or a notice only through these. Pure functions: safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyglass::util {

// The longest excerpt shown, in characters, before it is cut with "…".
inline constexpr std::size_t kExcerptChars = 60;

// text between double quotes: `"` and `\` escaped, control characters (C0, DEL, C1, the line and
// paragraph separators and the bidirectional overrides) as \n, \r, \t or \uXXXX, bytes that are
// not UTF-8 as \xNN; past max_chars characters cut, with "…" after the closing quote's text.
std::string Quoted(std::string_view text, std::size_t max_chars = kExcerptChars);

// The same escapes without the quotes, for a message a library wrote around outside text.
std::string Readable(std::string_view text, std::size_t max_chars);

}  // namespace tallyglass::util
