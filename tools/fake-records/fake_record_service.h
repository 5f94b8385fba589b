// A stand-in for the game's gacha-record service: a real HTTP server on 127.0.0.1 that serves a
// pull history per pool type, newest first, in pages with opaque paging tokens. It checks every
// request the way the real service is called (POST, form body with "next" and "type_id" in key
// order and query escaping, Content-Type, Authorization = the access token) and can be told to
// fail at the K-th page of a pool type: a non-zero code, an HTML error page, a truncated body, a
// stall, a dropped connection, any raw answer, or paging that never ends; or, seeded, fail a share
// of all answers in assorted ways (Chaos). Used by the tests, the benchmarks, the soak and, through
// the tallyglass-fake-records executable, the demo. All methods are safe from any thread while
// the server runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tallyglass::fake {

struct Pull {
  std::int64_t pool_id = 0;
  std::int64_t item = 0;
  std::int64_t time = 0;

  bool operator==(const Pull&) const = default;
};

enum class FaultKind {
  None,
  Code,       // HTTP 200, envelope with `code` and `message`, "data" null
  HtmlPage,   // HTTP 502 with an HTML page
  Truncated,  // HTTP 200, the page's JSON cut in half (complete HTTP framing)
  Stall,      // waits `stall` before answering the page normally
  Drop,       // sends the headers, then closes the connection without the body
  Raw,        // HTTP `status` with `body` as it is, and a Retry-After header when `retry_after`
              // is not empty
  Rewind,     // the page as usual, but its "next" asks for page `rewind_to` again
  Endless,    // from `page` on, every answer has a "next" (new each time), past the history's end
  Repeat,     // the entries of the page before again (none on the first page), with this page's
              // "next": a page served twice, and this one's entries never
};

struct Fault {
  FaultKind kind = FaultKind::None;
  std::int64_t pool_type = 0;  // 0: every pool type
  int page = 1;                // 1-based page of the pool type's paging at which it strikes; 0: all
  int times = -1;              // how many requests it strikes; -1: until cleared
  // Strikes only the first request for each page (pool type and page number) since the fault was
  // set: every page fails once and then answers, as a flaky link or a busy service does.
  bool first_try_only = false;
  std::int64_t code = 1;
  std::string message = "fault injected";
  std::chrono::milliseconds stall{5000};
  int status = 200;
  std::string body;
  int rewind_to = 1;        // for Rewind: rewinding to `page` itself repeats a token at once
  std::string retry_after;  // for Raw: the Retry-After header's value, when not empty
};

// The ways a seeded chaos fails an answer (see Chaos).
enum class ChaosKind {
  ServerError,     // HTTP 500, 502 (an HTML page), 503 or 504
  TooManyWait,     // HTTP 429 with Retry-After: 1
  TooMany,         // HTTP 429 without Retry-After
  Code,            // HTTP 200, the service's own non-zero code
  Truncated,       // HTTP 200, the page's JSON cut short (complete HTTP framing)
  DroppedMidBody,  // the headers and half the body, then the connection closes
  Trickle,         // the first bytes, then silence for `trickle_pause`, then the rest
  TokenRepeated,   // the page as usual, but its "next" leads back to an earlier page
  PageRepeated,    // the previous page's entries again, under this page's "next"
};
inline constexpr ChaosKind kAllChaosKinds[] = {
    ChaosKind::ServerError, ChaosKind::TooManyWait,   ChaosKind::TooMany,
    ChaosKind::Code,        ChaosKind::Truncated,     ChaosKind::DroppedMidBody,
    ChaosKind::Trickle,     ChaosKind::TokenRepeated, ChaosKind::PageRepeated};
// A short name for reports: "5xx", "429-retry-after", ...
const char* ChaosName(ChaosKind kind);

// Fails a share of all answers that pass the request checks, each in a way drawn from `kinds`
// (a kind listed twice is drawn twice as often), from a generator seeded with `seed`: the same
// requests in the same order meet the same failures. Applies before any Fault.
struct Chaos {
  std::uint32_t seed = 1;
  double share = 0;  // 0: off
  std::vector<ChaosKind> kinds;
  std::chrono::milliseconds trickle_pause{2500};
};

// One request as the service received it.
struct Received {
  std::string path;
  std::string content_type;
  std::string authorization;
  std::string body;
  std::int64_t pool_type = 0;  // 0 when the body was refused
  int page = 0;                // 1-based page asked for; 0 when refused
  bool accepted = false;       // the request passed every check
};

class FakeRecordService {
 public:
  explicit FakeRecordService(std::string access_token, size_t page_size = 10);
  ~FakeRecordService();
  FakeRecordService(const FakeRecordService&) = delete;
  FakeRecordService& operator=(const FakeRecordService&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its own. Answers the port,
  // or -1 when it can't bind.
  int Start(int port = 0);
  // Stops serving and wakes stalled answers; also done by the destructor.
  void Stop();

  // Keeps connections open between requests (off by default). A kept connection holds a server
  // thread until it idles out, which makes Stop wait up to a second; the benchmarks want it on.
  // Call before Start.
  void SetKeepAlive(bool on) { keep_alive_ = on; }

  int port() const { return port_; }
  // An address the service answers on; any path is served.
  std::string Url(const std::string& path = "/gf2-gacha-record-us/list") const;

  // The whole history of a pool type, newest first.
  void SetHistory(std::int64_t pool_type, std::vector<Pull> newest_first);
  // Pulls made since: put in front of the history (given newest first).
  void AddNewPulls(std::int64_t pool_type, const std::vector<Pull>& newest_first);
  std::vector<Pull> History(std::int64_t pool_type) const;
  void SetPageSize(size_t page_size);
  void SetAccessToken(std::string token);

  void SetFault(Fault fault);
  void ClearFault() { SetFault(Fault{}); }

  // Replaces the chaos (and its generator); a Chaos{} turns it off. The counts stay.
  void SetChaos(Chaos chaos);
  // How many answers each chaos kind has failed since the service was made.
  std::map<ChaosKind, std::int64_t> ChaosCounts() const;

  std::vector<Received> Requests() const;
  void ClearRequests();

  // The opaque token that asks for the page starting at offset of a pool type. It holds a space,
  // "&", "=", "+" and "/" on purpose, so that every client has to escape it.
  static std::string TokenFor(std::int64_t pool_type, size_t offset);

 private:
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    bool drop = false;
    size_t drop_after = 0;  // for drop: body bytes sent before the connection closes
    size_t trickle_at = 0;  // for a trickle: body bytes sent before the pause
    std::chrono::milliseconds trickle_pause{0};
    std::chrono::milliseconds stall{0};
    std::string retry_after = {};  // a Retry-After header, when not empty
  };
  Answer handle(const std::string& path, const std::string& content_type,
                const std::string& authorization, const std::string& body);
  void waitStall(std::chrono::milliseconds stall);
  // The chaos answer for a page request, or nullopt when chaos spares it. Holds mu_.
  std::optional<Answer> chaosAnswer(std::int64_t pool_type, size_t offset,
                                    const std::vector<Pull>& history);
  std::string pageBody(std::int64_t pool_type, const std::vector<Pull>& history, size_t from,
                       size_t to, const std::string& next) const;

  mutable std::mutex mu_;
  std::string token_;                                // guarded by mu_
  size_t page_size_;                                 // guarded by mu_
  std::map<std::int64_t, std::vector<Pull>> pools_;  // guarded by mu_
  Fault fault_;                                      // guarded by mu_
  std::set<std::pair<std::int64_t, int>> struck_;    // pages a first-try fault hit; guarded by mu_
  std::vector<Received> received_;                   // guarded by mu_
  Chaos chaos_;                                      // guarded by mu_
  std::mt19937 chaos_rng_;                           // guarded by mu_
  std::map<ChaosKind, std::int64_t> chaos_counts_;   // guarded by mu_
  bool stopping_ = false;                            // guarded by mu_
  std::condition_variable wake_;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  bool keep_alive_ = false;
};

// A plausible pull history of `count` pulls, newest first, ending (oldest) at start_time: singles
// and ten-pulls (ten entries with one time), some pulls a few seconds apart, a few items from a
// small pool so that stop marks can repeat. Deterministic for a seed.
std::vector<Pull> GeneratePulls(size_t count, std::uint32_t seed,
                                std::int64_t start_time = 1700000000, std::int64_t pool_id = 1001);

}  // namespace tallyglass::fake
