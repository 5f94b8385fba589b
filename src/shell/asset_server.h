// The page's files as the internal origin serves them, to the web view and to the dev host
// alike. Only GET is served (405 otherwise, 501 for a web-socket upgrade). The request path is
// cleaned and looked up in the embedded tree only, so no path can name anything outside it. "/"
// and any path ending in "/index.html" give index.html with the page runtime scripts inserted as
// the first elements of its head, so they run before the page's own module. The runtime scripts
// themselves are served under kRuntimePrefix. Immutable after construction; Serve is safe from
// any thread.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded.h"

namespace tallyglass::shell {

inline constexpr std::string_view kRuntimePrefix = "/__tallyglass/";

struct AssetResponse {
  int status = 200;
  std::string content_type;
  // Embedded bytes (or the server's rewritten index.html), valid for the server's life.
  std::string_view data;
  // An error's own text; when set it is the body instead of data.
  std::string text;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string_view Body() const { return text.empty() ? data : std::string_view(text); }
};

class AssetServer {
 public:
  // runtime_scripts: the names under runtime to insert into index.html, in order.
  AssetServer(std::span<const EmbeddedFile> site, std::span<const EmbeddedFile> runtime,
              std::vector<std::string> runtime_scripts);

  // path is the request's path, percent-decoded, with or without a query.
  AssetResponse Serve(std::string_view method, std::string_view path,
                      bool websocket_upgrade = false) const;

 private:
  AssetResponse Document() const;

  std::map<std::string, std::string_view, std::less<>> site_;
  std::map<std::string, std::string_view, std::less<>> runtime_;
  std::string index_;  // index.html with the runtime scripts in its head; empty when missing
  bool has_index_ = false;
};

// "/a/./b/../c" -> "/a/c"; ".." never climbs above "/". The result always starts with "/".
std::string CleanPath(std::string_view path);

// The policy sent with documents: everything from the internal origin itself, inline style
// attributes allowed (the component kit sets them), no inline or foreign script.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "base-uri 'self'; form-action 'none'; frame-ancestors 'none'";

}  // namespace tallyglass::shell
