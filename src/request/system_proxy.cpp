#include "request/system_proxy.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace tallyglass::request {
namespace {

constexpr const char* kUnexpectedType = "unexpected key value type";
constexpr std::string_view kScheme = "http://";

// A proxy address may carry a user name and password ("user:secret@host:port"), and a text that
// doesn't parse can't be trusted to show where they end: everything between the scheme and the
// last "@" is hidden, as the access token is.
std::string hideCredentials(const std::string& url) {
  size_t at = url.rfind('@');
  if (at == std::string::npos || at < kScheme.size()) return url;
  return url.substr(0, kScheme.size()) + "***" + url.substr(at);
}

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

Result<std::optional<std::string>> getSystemProxy(const platform::ProxySource& source) {
  auto key = source.Open();
  if (!key) return Fail(key.error());

  auto enable = (*key)->Value("ProxyEnable");
  if (!enable) return Fail(enable.error());
  // A profile where the proxy was never set up (a fresh Windows or Wine profile) has no
  // "ProxyEnable" at all: that is no proxy, not a reason to fail every request.
  if (!*enable) return std::nullopt;
  if ((*enable)->type != platform::ValueType::Dword &&
      (*enable)->type != platform::ValueType::Qword) {
    return Fail(kUnexpectedType);
  }
  if ((*enable)->number != 1) return std::nullopt;

  auto server = (*key)->Value("ProxyServer");
  if (!server) return Fail(server.error());
  if (!*server) return Fail(std::string(platform::kValueNotFound));
  if ((*server)->type != platform::ValueType::String &&
      (*server)->type != platform::ValueType::ExpandString) {
    return Fail(kUnexpectedType);
  }
  if ((*server)->text.empty()) return std::nullopt;

  // Whatever the text holds (a scheme of its own, per-protocol entries), it goes behind "http://"
  // unchanged; a text that then isn't a URL fails here rather than at the first request.
  std::string url = std::string(kScheme) + (*server)->text;
  std::unique_ptr<CURLU, CurlUrlFree> parsed(curl_url());
  if (!parsed) return Fail("out of memory");
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    return Fail("parse \"" + hideCredentials(url) + "\": " + curl_url_strerror(rc));
  }
  return url;
}

}  // namespace tallyglass::request
