#include "shell/request_head.h"

#include <charconv>

namespace tallyglass::shell {
namespace {

// RFC 9110's tchar.
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated field value names the token (Connection: keep-alive, Upgrade).
bool ListHas(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    if (SameIgnoringCase(Trimmed(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

std::unexpected<HeadRefusal> Refuse(int status, std::string why) {
  return std::unexpected(HeadRefusal{status, std::move(why)});
}

}  // namespace

std::size_t HeadEnd(std::string_view text) {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] == '\n') return at + 2;
    if (at + 2 < text.size() && text[at + 1] == '\r' && text[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

std::expected<RequestHead, HeadRefusal> ParseRequestHead(std::string_view head) {
  RequestHead out;
  std::size_t at = 0;
  // One line, without its CRLF; false at a line not ended so.
  auto nextLine = [&](std::string_view& line) {
    const std::size_t lf = head.find('\n', at);
    if (lf == std::string_view::npos || lf == at || head[lf - 1] != '\r') return false;
    line = head.substr(at, lf - 1 - at);
    at = lf + 1;
    return line.find('\r') == std::string_view::npos;
  };

  std::string_view line;
  if (!nextLine(line)) return Refuse(400, "a line not ended by CRLF");
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return Refuse(400, "not a request line");
  }
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(method)) return Refuse(400, "not a method");
  // The origin form only ("/path?query"): the one a browser sends to a server it talks to.
  if (!target.starts_with('/')) return Refuse(400, "a target that is not a path");
  for (char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return Refuse(400, "a control character in the target");
  }
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return Refuse(400, "not an HTTP version");
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return Refuse(505, "not HTTP/1.x");
  out.method = method;
  out.path = target.substr(0, target.find('?'));
  const bool http10 = version == "HTTP/1.0";
  out.keep_alive = !http10;

  std::size_t fields = 0, lengths = 0, hosts = 0;
  bool transfer = false;
  while (true) {
    if (!nextLine(line)) return Refuse(400, "a line not ended by CRLF");
    if (line.empty()) break;
    if (++fields > kMaxHeaderFields) return Refuse(431, "too many header fields");
    if (line[0] == ' ' || line[0] == '\t') return Refuse(400, "a folded header line");
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Refuse(400, "a header line without a colon");
    const std::string_view name = line.substr(0, colon);
    if (!IsToken(name)) return Refuse(400, "a header name that is not a token");
    const std::string_view raw = line.substr(colon + 1);
    for (char c : raw) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && u != '\t') || u == 0x7F) {
        return Refuse(400, "a control character in a header value");
      }
    }
    const std::string_view value = Trimmed(raw);
    if (SameIgnoringCase(name, "Content-Length")) {
      if (++lengths > 1) return Refuse(400, "more than one Content-Length");
      std::size_t n = 0;
      if (value.empty() || value.size() > 15 ||
          value.find_first_not_of("0123456789") != std::string_view::npos) {
        return Refuse(400, "a Content-Length that is not a number");
      }
      std::from_chars(value.data(), value.data() + value.size(), n);
      out.content_length = n;
    } else if (SameIgnoringCase(name, "Transfer-Encoding")) {
      transfer = true;
    } else if (SameIgnoringCase(name, "Host")) {
      if (++hosts > 1) return Refuse(400, "more than one Host");
    } else if (SameIgnoringCase(name, "Connection")) {
      if (ListHas(value, "close")) out.keep_alive = false;
      if (http10 && ListHas(value, "keep-alive")) out.keep_alive = true;
    }
  }
  if (at != head.size()) return Refuse(400, "text after the head");
  if (transfer && lengths > 0) return Refuse(400, "both Content-Length and Transfer-Encoding");
  if (transfer) return Refuse(411, "a body without a Content-Length");
  return out;
}

}  // namespace tallyglass::shell
