// The HTTP client for one outbound request, over libcurl. NewHttpClient reads the per-user proxy
// setting each time: with a proxy, every request of the client goes through it (TLS in a tunnel)
// and nothing is shared with other clients; without one, the client uses the process's shared
// transport (connections are reused across clients) and libcurl's proxy environment variables
// apply. A client belongs to the thread that made it; different clients may run side by side.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proxy_source.h"
#include "util/result.h"

namespace tallyglass::request {

struct CurlEasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlSlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using curl_ptr = std::unique_ptr<CURL, CurlEasyCleanup>;
using slist_ptr = std::unique_ptr<curl_slist, CurlSlistFree>;

// Limits every request keeps; a request that runs into one fails like any transport failure.
struct ClientOptions {
  const platform::ProxySource* proxy_source = nullptr;  // nullptr: this platform's source
  std::chrono::milliseconds connect_timeout{15'000};    // TCP, proxy and TLS handshakes
  std::chrono::seconds stall_timeout{60};               // no byte received for this long
  std::size_t max_body = std::size_t{64} << 20;         // a longer response body is an error
  // The whole request, from connecting to the last body byte; zero sets no limit (the release
  // download, which only keeps the stall rule). A server that trickles a byte now and then can
  // otherwise hold a request for ever.
  std::chrono::seconds total_timeout{120};
  // A stop request aborts the transfer within about a second; it then fails with an error of
  // kind Cancelled.
  std::stop_token stop;
  // Certificate authorities to trust instead of the system's (a PEM file); empty: the system's.
  // Tests trust the certificate of their own local TLS server with it.
  std::string ca_file;
};

struct HttpResponse {
  long status = 0;
  std::string status_text;  // the code and reason phrase, as in "404 Not Found"
  std::string body;         // read whole, whatever the status
  // The answer's Retry-After (seconds, or a date made into seconds from now); zero when absent.
  std::chrono::seconds retry_after{0};
};

class HttpClient {
 public:
  HttpClient(HttpClient&&) = default;
  HttpClient& operator=(HttpClient&&) = default;

  // Sends one request and reads the whole response body. headers are "Name: value" lines; only
  // http and https targets are accepted, and a request that starts on https follows redirects to
  // https only. Errors carry libcurl's text; a transfer that fails (connection, TLS, a time limit)
  // is of kind Network, one stopped through the options' stop token of kind Cancelled.
  Result<HttpResponse> Do(std::string_view method, const std::string& url,
                          const std::vector<std::string>& headers, std::string_view body);

  const std::optional<std::string>& proxy() const { return proxy_; }

 private:
  friend Result<HttpClient> NewHttpClient(const ClientOptions& options);
  HttpClient(ClientOptions options, std::optional<std::string> proxy)
      : options_(options), proxy_(std::move(proxy)) {}

  ClientOptions options_;
  std::optional<std::string> proxy_;
};

// A client for one request. Fails with getSystemProxy's error when the setting can't be read.
Result<HttpClient> NewHttpClient(const ClientOptions& options = {});

}  // namespace tallyglass::request
