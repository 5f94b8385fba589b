#include "request/http_client.h"

#include <array>
#include <mutex>
#include <vector>

#include "request/system_proxy.h"

namespace tallyglass::request {
namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The shared transport of clients without a proxy: one connection cache, DNS cache and TLS
// session cache for the process, guarded by one mutex per kind of data, and a few idle easy
// handles. A handle is reset and reused rather than built anew for every request, which spares
// the per-handle set-up (libcurl makes an event socket pair for each new handle). It is never
// freed, as clients on other threads may still use it while the process ends.
class SharedTransport {
 public:
  static SharedTransport& Get() {
    static SharedTransport* shared = new SharedTransport();
    return *shared;
  }

  CURLSH* share() const { return share_; }

  // A handle with default options, for one request on this thread.
  curl_ptr Take() {
    {
      std::lock_guard lock(idle_mu_);
      if (!idle_.empty()) {
        curl_ptr h = std::move(idle_.back());
        idle_.pop_back();
        return h;
      }
    }
    return curl_ptr(curl_easy_init());
  }

  // Takes a handle back once its request is done; its options are cleared first, so that it
  // points at nothing of the request that used it.
  void Give(curl_ptr h) {
    curl_easy_reset(h.get());
    std::lock_guard lock(idle_mu_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(h));
  }

 private:
  static constexpr size_t kMaxIdle = 8;

  SharedTransport() : share_(curl_share_init()) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedTransport::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedTransport::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedTransport*>(self)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedTransport*>(self)->mutexes_[index(data)].unlock();
  }
  static size_t index(curl_lock_data data) {
    return data < CURL_LOCK_DATA_LAST ? static_cast<size_t>(data) : 0;
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
  std::mutex idle_mu_;
  std::vector<curl_ptr> idle_;  // guarded by idle_mu_
};

// Hands a shared handle back to the transport on every way out of a request.
struct GiveBack {
  curl_ptr* handle;
  bool shared;
  ~GiveBack() {
    if (shared && *handle) SharedTransport::Get().Give(std::move(*handle));
  }
};

struct BodySink {
  std::string* body;
  size_t max;
  bool too_long = false;
};

// libcurl calls this from C: nothing may escape it.
size_t writeBody(char* data, size_t size, size_t n, void* user) noexcept {
  auto* sink = static_cast<BodySink*>(user);
  size_t len = size * n;
  if (sink->body->size() + len > sink->max) {
    sink->too_long = true;
    return 0;
  }
  try {
    sink->body->append(data, len);
  } catch (...) {
    return 0;
  }
  return len;
}

// Aborts a transfer when no byte has moved either way for the stall timeout, or when the caller
// asks it to stop. libcurl calls the progress function at least once a second, also while nothing
// arrives; the header function counts as traffic too, since header bytes don't show in the
// progress counters.
struct TransferWatch {
  std::chrono::steady_clock::duration limit;
  std::stop_token stop;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  curl_off_t down = 0;
  curl_off_t up = 0;
  bool stalled = false;
  bool cancelled = false;
};

int watchProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) noexcept {
  auto* w = static_cast<TransferWatch*>(user);
  if (w->stop.stop_requested()) {
    w->cancelled = true;
    return 1;
  }
  auto now = std::chrono::steady_clock::now();
  if (dlnow != w->down || ulnow != w->up) {
    w->down = dlnow;
    w->up = ulnow;
    w->last = now;
    return 0;
  }
  if (now - w->last >= w->limit) {
    w->stalled = true;
    return 1;
  }
  return 0;
}

struct HeaderSink {
  TransferWatch* watch;
  std::string reason;
};

// Header bytes count as traffic for the stall watch (they don't show in the progress counters),
// and the reason phrase of the last status line is kept: a proxy's CONNECT answer and interim
// 1xx answers come first.
size_t readHeader(char* data, size_t size, size_t n, void* user) noexcept {
  auto* sink = static_cast<HeaderSink*>(user);
  sink->watch->last = std::chrono::steady_clock::now();
  std::string_view line(data, size * n);
  std::string* reason = &sink->reason;
  if (line.starts_with("HTTP/")) {
    reason->clear();
    size_t code = line.find(' ');
    size_t phrase = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (phrase != std::string_view::npos) {
      std::string_view rest = line.substr(phrase + 1);
      while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
      try {
        reason->assign(rest);
      } catch (...) {
        return 0;  // out of memory: abort the transfer rather than let it escape into libcurl
      }
    }
  }
  return size * n;
}

// A request's own fault (a target libcurl won't take, no memory) rather than the network's.
ErrorKind kindOf(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_OUT_OF_MEMORY:
      return ErrorKind::Other;
    default:
      return ErrorKind::Network;
  }
}

bool startsWithHttps(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  if (url.size() < kHttps.size()) return false;
  for (size_t i = 0; i < kHttps.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHttps[i]) return false;
  }
  return true;
}

const char* standardReason(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace

std::string StatusText(long status, std::string_view reason) {
  std::string text = std::to_string(status);
  std::string_view phrase = reason.empty() ? std::string_view(standardReason(status)) : reason;
  if (!phrase.empty()) {
    text += ' ';
    text += phrase;
  }
  return text;
}

Result<HttpClient> NewHttpClient(const ClientOptions& options) {
  const platform::ProxySource& source =
      options.proxy_source ? *options.proxy_source : platform::SystemProxySource();
  auto proxy = getSystemProxy(source);
  if (!proxy) return Fail(proxy.error());
  return HttpClient(options, std::move(*proxy));
}

Result<HttpResponse> HttpClient::Do(std::string_view method, const std::string& url,
                                    const std::vector<std::string>& headers,
                                    std::string_view body) {
  if (options_.stop.stop_requested()) return Fail("request cancelled", ErrorKind::Cancelled);
  globalInit();
  // With a proxy the client has a transport of its own: a fresh handle that shares nothing.
  curl_ptr h = proxy_ ? curl_ptr(curl_easy_init()) : SharedTransport::Get().Take();
  if (!h) return Fail("curl_easy_init failed");
  CURL* c = h.get();

  slist_ptr header_list;
  for (const auto& line : headers) {
    curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
    if (!next) return Fail("out of memory");
    header_list.release();
    header_list.reset(next);
  }

  HttpResponse response;
  BodySink sink{&response.body, options_.max_body};
  std::array<char, CURL_ERROR_SIZE> error{};
  std::string method_text(method);

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The target comes from a file another program wrote: never let it name a local file or
  // another protocol.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, as browsers and common HTTP clients do (release hosts hand their
  // files out from storage elsewhere), at most ten times; a request that starts on https stays on
  // https, so a redirect cannot strip its TLS. A custom Authorization header is not sent on to
  // another host.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, startsWithHttps(url) ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connect_timeout.count()));
  // Zero is libcurl's "no limit" too.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(options_.total_timeout).count()));
  if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
  TransferWatch watch{options_.stall_timeout, options_.stop};
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &watchProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
  HeaderSink headers_seen{&watch, {}};
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &readHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers_seen);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (header_list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  if (method_text == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  } else if (method_text != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  }
  if (proxy_) {
    // Only the proxy: its own connections, and NO_PROXY may not exempt any host from it.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy_->c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  } else {
    curl_easy_setopt(c, CURLOPT_SHARE, SharedTransport::Get().share());
  }

  // Declared last, so it runs first on the way out, while everything the handle points to lives.
  GiveBack give_back{&h, !proxy_};
  CURLcode rc = curl_easy_perform(c);
  if (sink.too_long || rc == CURLE_FILESIZE_EXCEEDED) {
    return Fail("response body exceeds " + std::to_string(options_.max_body) + " bytes");
  }
  if (watch.cancelled) return Fail("request cancelled", ErrorKind::Cancelled);
  if (watch.stalled) {
    return Fail(
        "no data received for " + std::to_string(options_.stall_timeout.count()) + " seconds",
        ErrorKind::Network);
  }
  if (rc != CURLE_OK) {
    return Fail(error[0] ? std::string(error.data()) : std::string(curl_easy_strerror(rc)),
                kindOf(rc));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  curl_off_t retry_after = 0;
  if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0) {
    response.retry_after = std::chrono::seconds(retry_after);
  }
  response.status_text = StatusText(response.status, headers_seen.reason);
  return response;
}

}  // namespace tallyglass::request
