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

// What one transfer's handle points to while it runs: the sinks of its answer, the watch on its
// traffic and libcurl's error buffer. Stays in place (the header sink points at the watch).
struct TransferState {
  TransferState(HttpResponse& response, const ClientOptions& options)
      : sink{&response.body, options.max_body}, watch{options.stall_timeout, options.stop} {}
  TransferState(const TransferState&) = delete;
  TransferState& operator=(const TransferState&) = delete;

  BodySink sink;
  TransferWatch watch;
  HeaderSink headers{&watch, {}};
  std::array<char, CURL_ERROR_SIZE> error{};
};

Result<slist_ptr> headerList(const std::vector<std::string>& headers) {
  slist_ptr list;
  for (const auto& line : headers) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return Fail("out of memory");
    list.release();
    list.reset(next);
  }
  return list;
}

void setTarget(CURL* c, const std::string& url) {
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
}

void setLimits(CURL* c, const ClientOptions& options) {
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  // Zero is libcurl's "no limit" too.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(options.total_timeout).count()));
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
}

void attach(CURL* c, TransferState& state) {
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, state.error.data());
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &watchProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state.watch);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &readHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &state.headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &state.sink);
}

// method must outlive the transfer: libcurl keeps a pointer to a custom one.
void setMethod(CURL* c, const std::string& method, std::string_view body) {
  if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  } else if (method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void setRoute(CURL* c, const std::optional<std::string>& proxy) {
  if (proxy) {
    // Only the proxy: its own connections, and NO_PROXY may not exempt any host from it.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy->c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  } else {
    curl_easy_setopt(c, CURLOPT_SHARE, SharedTransport::Get().share());
  }
}

// What a finished transfer failed of, if anything: the body's bound, the caller's stop, the
// stall watch, then libcurl's own answer.
Result<void> failureOf(CURLcode rc, const TransferState& state, const ClientOptions& options) {
  if (state.sink.too_long || rc == CURLE_FILESIZE_EXCEEDED) {
    return Fail("response body exceeds " + std::to_string(options.max_body) + " bytes");
  }
  if (state.watch.cancelled) return Fail("request cancelled", ErrorKind::Cancelled);
  if (state.watch.stalled) {
    return Fail(
        "no data received for " + std::to_string(options.stall_timeout.count()) + " seconds",
        ErrorKind::Network);
  }
  if (rc != CURLE_OK) {
    return Fail(
        state.error[0] ? std::string(state.error.data()) : std::string(curl_easy_strerror(rc)),
        kindOf(rc));
  }
  return {};
}

// "404 Not Found" from a status code and the reason phrase the server sent; HTTP/2 sends none,
// so the standard phrase stands in.
std::string StatusText(long status, std::string_view reason) {
  std::string text = std::to_string(status);
  std::string_view phrase = reason.empty() ? std::string_view(standardReason(status)) : reason;
  if (!phrase.empty()) {
    text += ' ';
    text += phrase;
  }
  return text;
}

}  // namespace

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
  auto header_list = headerList(headers);
  if (!header_list) return Fail(header_list.error());

  HttpResponse response;
  TransferState state(response, options_);
  const std::string method_text(method);
  setTarget(c, url);
  setLimits(c, options_);
  attach(c, state);
  if (*header_list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list->get());
  setMethod(c, method_text, body);
  setRoute(c, proxy_);

  // Declared last, so it runs first on the way out, while everything the handle points to lives.
  GiveBack give_back{&h, !proxy_};
  CURLcode rc = curl_easy_perform(c);
  if (auto failed = failureOf(rc, state, options_); !failed) return Fail(failed.error());
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  curl_off_t retry_after = 0;
  if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0) {
    response.retry_after = std::chrono::seconds(retry_after);
  }
  response.status_text = StatusText(response.status, state.headers.reason);
  return response;
}

}  // namespace tallyglass::request
