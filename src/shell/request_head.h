// A request's head (its request line and header fields) read strictly, before anything else of
// the request is looked at. HTTP/1.1 lets a lenient reader and a strict one disagree on where a
// request ends, and on a loopback port any page or program may send one; so a head is taken only
// in its one plain form and any other is refused with the status that says why. Pure functions:
// safe on any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tallyglass::shell {

// At most this many header fields.
inline constexpr std::size_t kMaxHeaderFields = 100;

struct RequestHead {
  std::string method;
  std::string path;                // the target up to '?'
  std::size_t content_length = 0;  // 0 without a Content-Length
  bool keep_alive = true;          // false for "Connection: close" and HTTP/1.0 by default
};

struct HeadRefusal {
  int status;       // 400, 411 (a body without a length), 431, 505
  std::string why;  // for people: "two Content-Length fields"
};

// Where the head ends in text: just past the empty line that ends it, or npos while none has
// come. A line ended by a line feed alone also ends it here, for ParseRequestHead to refuse.
std::size_t HeadEnd(std::string_view text);

// Reads a head (text up to HeadEnd). Refused: lines not ended by CRLF; a request line other than
// METHOD SP /TARGET SP HTTP/1.x; a field line that starts with white space (obsolete folding), has
// no colon, white space before its colon, or a name that is not a token; control characters in a
// field's value; Content-Length other than one field of digits; Transfer-Encoding with a
// Content-Length, or at all (the server reads only bodies of a known length); more than one Host;
// more than kMaxHeaderFields fields.
std::expected<RequestHead, HeadRefusal> ParseRequestHead(std::string_view head);

}  // namespace tallyglass::shell
