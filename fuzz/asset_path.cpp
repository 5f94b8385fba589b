// The asset server's request paths: a path (percent-decoded, perhaps with a query) in, an embedded
// file or an error out. Input: one byte, then the path. The byte picks the method (GET most of
// the time) and whether the request asks for a web-socket upgrade.
//
// Beyond not crashing: whatever the path, a 200 answer is one of the embedded files, the one its
// cleaned path names, or the document; the cleaned path is absolute, holds no empty, "." or ".."
// segment, and cleaning it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "shell/asset_server.h"

namespace {

using namespace tallyglass::shell;

// A small page tree: nested folders, names with dots, a name that looks like a climb, and the
// runtime scripts below their prefix.
const EmbeddedFile kSite[] = {
    {"index.html", "<!doctype html><html><head><title>t</title></head><body></body></html>"},
    {"assets/index-1a2b.js", "console.log(1)"},
    {"assets/index-1a2b.css", "body{}"},
    {"assets/fonts/a.woff2", "wOF2"},
    {"icons/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    {"a/b/c/deep.json", "{}"},
    {"..data", "x"},
    {"noext", "\x89PNG\r\n\x1a\n"},
};
const EmbeddedFile kRuntime[] = {
    {"bridge.js", "/* bridge */"},
    {"frame.js", "/* frame */"},
};

bool Inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void CheckClean(const std::string& clean) {
  FUZZ_CHECK(!clean.empty() && clean[0] == '/');
  FUZZ_CHECK(clean == "/" || clean.back() != '/');
  FUZZ_CHECK(clean.find("//") == std::string::npos);
  for (std::string_view bad : {"/./", "/../"})
    FUZZ_CHECK((clean + "/").find(bad) == std::string::npos);
  FUZZ_CHECK(CleanPath(clean) == clean);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const AssetServer server(kSite, kRuntime, {"bridge.js", "frame.js"});
  if (size < 1) return 0;
  static constexpr std::string_view kMethods[] = {"GET",  "GET",  "GET", "GET",
                                                  "HEAD", "POST", "get", ""};
  std::string_view method = kMethods[(data[0] >> 1) & 7];
  bool upgrade = (data[0] & 1) && (data[0] & 0x80);
  std::string_view path(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string clean = CleanPath(path);
  CheckClean(clean);

  AssetResponse r = server.Serve(method, path, upgrade);
  if (upgrade) {
    FUZZ_CHECK(r.status == 501);
    return 0;
  }
  if (method != "GET") {
    FUZZ_CHECK(r.status == 405);
    return 0;
  }
  if (r.status != 200) {
    FUZZ_CHECK(r.status == 404 && r.Body() == "Not Found");
    return 0;
  }
  FUZZ_CHECK(r.text.empty());
  std::string_view query = path.substr(0, path.find_first_of("?#"));
  std::string served = CleanPath(query);
  if (served == "/" || served.ends_with("/index.html")) {
    FUZZ_CHECK(r.content_type.starts_with("text/html"));
    return 0;
  }
  // Exactly the file the cleaned path names, in the tree the prefix picks.
  bool runtime = served.starts_with(kRuntimePrefix);
  std::string_view name = std::string_view(served).substr(runtime ? kRuntimePrefix.size() : 1);
  bool found = false;
  for (const EmbeddedFile& f :
       runtime ? std::span<const EmbeddedFile>(kRuntime) : std::span<const EmbeddedFile>(kSite)) {
    if (f.path == name) {
      FUZZ_CHECK(Inside(r.data, f.data) && r.data.size() == f.data.size());
      found = true;
    }
  }
  FUZZ_CHECK(found);
  return 0;
}
