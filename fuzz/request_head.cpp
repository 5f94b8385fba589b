// The head of a request to the page server (request line and header fields), as any local page
// or program may send it: read by ParseRequestHead up to where HeadEnd finds its end.
//
// Beyond not crashing: a head that is taken is in the one plain form (lines ended by CRLF, no
// control byte but a tab, a method that is a token), its path is the start of its target, and
// the same bytes are taken the same way again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "shell/request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallyglass::shell;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t end = HeadEnd(bytes);
  const std::string_view head = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end);
  auto parsed = ParseRequestHead(head);
  if (!parsed) {
    const int s = parsed.error().status;
    FUZZ_CHECK(s == 400 || s == 411 || s == 431 || s == 505);
    return 0;
  }
  FUZZ_CHECK(head.ends_with("\r\n\r\n"));
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c == '\n') FUZZ_CHECK(i > 0 && head[i - 1] == '\r');
    if (c == '\r') FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n');
    FUZZ_CHECK(c >= 0x20 || c == '\r' || c == '\n' || c == '\t');
    FUZZ_CHECK(c != 0x7F);
  }
  FUZZ_CHECK(!parsed->method.empty() && !parsed->path.empty());
  FUZZ_CHECK(head.substr(parsed->method.size() + 1).starts_with(parsed->path));
  auto again = ParseRequestHead(head);
  FUZZ_CHECK(again && again->content_length == parsed->content_length &&
             again->keep_alive == parsed->keep_alive);
  return 0;
}
