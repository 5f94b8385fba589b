#include "shell/asset_server.h"

#include "shell/content_sniff.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace tallyglass::shell {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Position just after the opening <head ...> tag, or after <html ...>, or 0.
size_t HeadInsertPosition(std::string_view html) {
  std::string lower = Lower(html);
  for (std::string_view tag : {"<head", "<html"}) {
    for (size_t at = lower.find(tag); at != std::string::npos; at = lower.find(tag, at + 1)) {
      char next = at + tag.size() < lower.size() ? lower[at + tag.size()] : '\0';
      if (next != '>' && !std::isspace(static_cast<unsigned char>(next))) continue;  // <header>
      size_t close = lower.find('>', at);
      if (close != std::string::npos) return close + 1;
    }
  }
  return 0;
}

AssetResponse Plain(int status, std::string text) {
  AssetResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.text = std::move(text);
  return r;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) out = "/";
  return out;
}

namespace {

// The content type for a file name by its extension, else sniffed from its first bytes, else
// "application/octet-stream".
std::string ContentTypeFor(std::string_view name, std::string_view data) {
  static const std::map<std::string, std::string, std::less<>> kByExtension = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".avif", "image/avif"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
      {".xml", "text/xml; charset=utf-8"},
  };
  size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    auto it = kByExtension.find(Lower(base.substr(dot)));
    if (it != kByExtension.end()) return it->second;
  }
  // Sniff the bytes alone, as a browser would: the name already failed to say.
  return SniffContentType(data);
}

}  // namespace

AssetServer::AssetServer(std::span<const EmbeddedFile> site, std::span<const EmbeddedFile> runtime,
                         std::vector<std::string> runtime_scripts) {
  for (const auto& f : site) site_.emplace(std::string(f.path), f.data);
  for (const auto& f : runtime) runtime_.emplace(std::string(f.path), f.data);
  auto index = site_.find("index.html");
  if (index == site_.end()) return;
  has_index_ = true;
  std::string tags;
  for (const auto& name : runtime_scripts) {
    tags += "<script src=\"";
    tags += kRuntimePrefix;
    tags += name;
    tags += "\"></script>";
  }
  index_ = std::string(index->second);
  index_.insert(HeadInsertPosition(index_), tags);
}

AssetResponse AssetServer::Document() const {
  AssetResponse r;
  r.content_type = kHtml;
  r.data = index_;
  r.headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

AssetResponse AssetServer::Serve(std::string_view method, std::string_view path,
                                 bool websocket_upgrade) const {
  if (websocket_upgrade) return Plain(501, "Not Implemented");
  if (method != "GET") return Plain(405, "Method Not Allowed");
  if (size_t query = path.find_first_of("?#"); query != std::string_view::npos) {
    path = path.substr(0, query);
  }
  // A NUL can only come from "%00"; no embedded name has one.
  if (path.find('\0') != std::string_view::npos) return Plain(404, "Not Found");
  std::string clean = CleanPath(path);

  if (clean == "/" || clean == "/index.html" || EndsWith(clean, "/index.html")) {
    if (!has_index_) return Plain(404, "Not Found");
    return Document();
  }
  const auto* files = &site_;
  std::string_view name = std::string_view(clean).substr(1);
  if (clean.starts_with(kRuntimePrefix)) {
    files = &runtime_;
    name = std::string_view(clean).substr(kRuntimePrefix.size());
  }
  auto it = files->find(name);
  if (it == files->end()) return Plain(404, "Not Found");
  AssetResponse r;
  r.content_type = ContentTypeFor(name, it->second);
  r.data = it->second;
  return r;
}

}  // namespace tallyglass::shell
