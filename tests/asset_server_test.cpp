#include "shell/asset_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyglass::shell {
namespace {

using namespace std::string_view_literals;

constexpr auto kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv;
constexpr auto kTtf = "\0\1\0\0\0\x10\1\0\0\4\0\0OS/2"sv;

const EmbeddedFile kSite[] = {
    {"index.html",
     "<!doctype html><html><head lang=\"en\"><meta charset=\"UTF-8\"><script type=\"module\" "
     "src=\"/assets/app.js\"></script></head><body><header></header></body></html>"},
    {"assets/app.js", "console.log(1)"},
    {"assets/app.css", "body{}"},
    {"assets/data.json", "{}"},
    {"assets/logo.svg", "<svg/>"},
    {"fonts/Maple.ttf", kTtf},
    {"img/picture", kPng},
    {"blob.bin", "\x01\x02\x03\xff\xfe"sv},
};
const EmbeddedFile kRuntime[] = {
    {"bridge.js", "window.tallyglass = {}"},
    {"frame.js", "void 0"},
};

AssetServer Server() { return AssetServer(kSite, kRuntime, {"bridge.js", "frame.js"}); }

constexpr const char* kInjected =
    "<script src=\"/__tallyglass/bridge.js\"></script>"
    "<script src=\"/__tallyglass/frame.js\"></script>";

TEST(AssetServer, AnswersStatusAndContentTypeByPath) {
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string type;       // checked when the status is 200
    std::string_view body;  // checked when not empty
  };
  const std::vector<Case> cases = {
      {"GET", "/assets/app.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
      {"GET", "/assets/app.js?v=3", 200, "text/javascript; charset=utf-8", "console.log(1)"},
      {"GET", "/assets/app.css", 200, "text/css; charset=utf-8", "body{}"},
      {"GET", "/assets/data.json", 200, "application/json", ""},
      {"GET", "/assets/logo.svg", 200, "image/svg+xml", ""},
      // No extension to go by: the first bytes say what it is.
      {"GET", "/img/picture", 200, "image/png", ""},
      {"GET", "/fonts/Maple.ttf", 200, "font/ttf", kTtf},
      {"GET", "/blob.bin", 200, "application/octet-stream", ""},
      {"GET", "/__tallyglass/bridge.js", 200, "text/javascript; charset=utf-8", ""},
      {"GET", "/missing.js", 404, "", ""},
      {"GET", "/assets", 404, "", ""},
      {"GET", "/assets/", 404, "", ""},
      {"GET", "/__tallyglass/devhost.js", 404, "", ""},
      {"POST", "/", 405, "", ""},
      {"HEAD", "/assets/app.js", 405, "", ""},
      {"PUT", "/assets/app.js", 405, "", ""},
  };
  AssetServer server = Server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    AssetResponse r = server.Serve(c.method, c.path);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r.content_type, c.type);
    }
    if (!c.body.empty()) {
      EXPECT_EQ(r.Body(), c.body);
    }
  }
  EXPECT_EQ(server.Serve("GET", "/", /*websocket_upgrade=*/true).status, 501);
}

TEST(AssetServer, IndexGetsTheRuntimeScriptsFirstInItsHead) {
  AssetServer server = Server();
  for (std::string path :
       {"/", "/index.html", "/deep/er/index.html", "/?token=abc", "//", "/./index.html"}) {
    SCOPED_TRACE(path);
    AssetResponse r = server.Serve("GET", path);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    std::string body(r.Body());
    EXPECT_EQ(body.find(std::string("<head lang=\"en\">") + kInjected + "<meta charset"),
              std::string("<!doctype html><html>").size());
    EXPECT_EQ(body.find(kInjected), body.rfind(kInjected)) << "inserted once";
    bool has_csp = false;
    for (const auto& [k, v] : r.headers) has_csp |= k == "Content-Security-Policy";
    EXPECT_TRUE(has_csp);
  }
}

TEST(AssetServer, HeadInsertionFindsTheHeadTagNotLookAlikes) {
  struct Case {
    std::string html;
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {"<HTML><HEAD><title>x</title></HEAD></HTML>", "<HTML><HEAD><script"},
      {"<html><header></header><head>", "<html><header></header><head><script"},
      // No head at all: the scripts still come before everything the page brings.
      {"<html lang=\"en\"><body></body></html>", "<html lang=\"en\"><script"},
      {"<p>bare</p>", "<script"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const EmbeddedFile site[] = {{"index.html", c.html}};
    AssetServer server(site, kRuntime, {"bridge.js", "frame.js"});
    std::string body(server.Serve("GET", "/").Body());
    EXPECT_TRUE(body.starts_with(c.expected_prefix)) << body;
  }
}

TEST(AssetServer, TraversalStaysInsideTheTree) {
  // Paths arrive percent-decoded; what was "%2e%2e" is ".." here, and "%00" a NUL.
  AssetServer server = Server();
  struct Case {
    std::string path;
    int status;
    std::string_view body;
  };
  const std::vector<Case> cases = {
      {"/../assets/app.js", 200, "console.log(1)"},
      {"/../../../../etc/passwd", 404, ""},
      {"/assets/../../assets/app.css", 200, "body{}"},
      {"/assets/./../assets/app.js", 200, "console.log(1)"},
      {"/..", 200, ""},  // the root, so index.html
      {"/__tallyglass/../assets/app.js", 200, "console.log(1)"},
      {"/__tallyglass/../../index.html", 200, ""},
      {"/assets/../__tallyglass/frame.js", 200, "void 0"},
      {std::string("/assets/app.js\0.png", 19), 404, ""},
      {"/assets/app.js/", 200, "console.log(1)"},
      {"\\..\\assets\\app.js", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AssetResponse r = server.Serve("GET", c.path);
    EXPECT_EQ(r.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(r.Body(), c.body);
    }
  }
}

TEST(AssetServer, CleanPathNeverClimbsAboveTheRoot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"},        {"/", "/"},           {"a", "/a"},          {"/a/b/../c", "/a/c"},
      {"/../..", "/"},  {"/a/./b/.", "/a/b"}, {"//a//b//", "/a/b"}, {"/a/../../b", "/b"},
      {"/...", "/..."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanPath(in), out) << in;
}

TEST(AssetServer, WithoutIndexTheRootIsMissing) {
  const EmbeddedFile site[] = {{"assets/app.js", "x"}};
  AssetServer server(site, kRuntime, {"bridge.js"});
  EXPECT_EQ(server.Serve("GET", "/").status, 404);
  EXPECT_EQ(server.Serve("GET", "/assets/app.js").status, 200);
}

TEST(AssetServer, TheBuiltPageIsEmbeddedWithItsModuleScript) {
  AssetServer server(EmbeddedSite(), EmbeddedRuntime(), {"bridge.js", "frame.js"});
  AssetResponse index = server.Serve("GET", "/");
  ASSERT_EQ(index.status, 200);
  std::string html(index.Body());
  EXPECT_NE(html.find(kInjected), std::string::npos);
  // Every file the build wrote is served, scripts with a script type (or the view refuses them).
  size_t scripts = 0;
  for (const auto& f : EmbeddedSite()) {
    AssetResponse r = server.Serve("GET", "/" + std::string(f.path));
    EXPECT_EQ(r.status, 200) << f.path;
    if (f.path.ends_with(".js")) {
      ++scripts;
      EXPECT_EQ(r.content_type, "text/javascript; charset=utf-8");
    }
  }
  EXPECT_GT(scripts, 0u);
  for (std::string name : {"common.js", "bridge.js", "frame.js", "devhost.js"}) {
    EXPECT_EQ(server.Serve("GET", "/__tallyglass/" + name).status, 200) << name;
  }
}

}  // namespace
}  // namespace tallyglass::shell
