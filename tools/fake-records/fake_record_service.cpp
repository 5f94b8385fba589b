#include "fake_record_service.h"

#include <algorithm>
#include <charconv>
#include <random>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tallyglass::fake {
namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";

// Query escaping as the service expects it, written here independently of the client's.
std::string escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return false;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return true;
}

bool parseInt(std::string_view s, std::int64_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Splits "k=v&k=v" into decoded pairs, insisting that each piece is written canonically (the same
// bytes as escaping the decoded text again).
bool parseForm(const std::string& body, std::vector<std::pair<std::string, std::string>>& out) {
  size_t at = 0;
  while (at <= body.size()) {
    size_t amp = body.find('&', at);
    std::string_view piece(body.data() + at, (amp == std::string::npos ? body.size() : amp) - at);
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return false;
    std::string k, v;
    if (!unescape(piece.substr(0, eq), k) || !unescape(piece.substr(eq + 1), v)) return false;
    if (escape(k) != piece.substr(0, eq) || escape(v) != piece.substr(eq + 1)) return false;
    out.emplace_back(std::move(k), std::move(v));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return true;
}

std::string envelope(std::int64_t code, const std::string& message) {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["message"] = message;
  j["data"] = nullptr;
  return j.dump();
}

bool parseToken(const std::string& token, std::int64_t& pool_type, size_t& offset) {
  // "p <offset>&t=<type>+~/"
  if (token.rfind("p ", 0) != 0) return false;
  size_t amp = token.find("&t=");
  constexpr std::string_view kTail = "+~/";
  if (amp == std::string::npos || token.size() < amp + 3 + kTail.size() ||
      token.compare(token.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return false;
  }
  std::int64_t off = 0;
  if (!parseInt(std::string_view(token).substr(2, amp - 2), off) || off < 0) return false;
  if (!parseInt(std::string_view(token).substr(amp + 3, token.size() - kTail.size() - amp - 3),
                pool_type)) {
    return false;
  }
  offset = static_cast<size_t>(off);
  return true;
}

}  // namespace

FakeRecordService::FakeRecordService(std::string access_token, size_t page_size)
    : token_(std::move(access_token)), page_size_(page_size ? page_size : 1) {}

FakeRecordService::~FakeRecordService() { Stop(); }

std::string FakeRecordService::TokenFor(std::int64_t pool_type, size_t offset) {
  return "p " + std::to_string(offset) + "&t=" + std::to_string(pool_type) + "+~/";
}

int FakeRecordService::Start(int port) {
  server_ = std::make_unique<httplib::Server>();
  // Headers and body go out in two writes; without this the body waits for the client's
  // delayed acknowledgement of the headers on every kept-alive connection.
  server_->set_tcp_nodelay(true);
  if (keep_alive_) {
    server_->set_keep_alive_max_count(1'000'000);
    server_->set_keep_alive_timeout(1);
  } else {
    server_->set_keep_alive_max_count(1);  // answers "Connection: close"
  }
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Answer a = handle(req.path, req.get_header_value("Content-Type"),
                      req.get_header_value("Authorization"), req.body);
    if (a.stall.count() > 0) waitStall(a.stall);
    res.status = a.status;
    if (!a.retry_after.empty()) res.set_header("Retry-After", a.retry_after);
    // The length is taken before the body moves into the provider.
    const size_t length = a.body.size();
    if (a.drop) {
      // Headers with a length and drop_after bytes of the body, then the connection closes.
      res.set_content_provider(length, a.content_type,
                               [body = std::move(a.body), sent = a.drop_after](
                                   size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= sent) return false;
                                 return sink.write(body.data() + offset, sent - offset);
                               });
      return;
    }
    if (a.trickle_pause.count() > 0) {
      // The first bytes, a silence, then the rest (if the client is still there).
      res.set_content_provider(
          length, a.content_type,
          [this, body = std::move(a.body), at = a.trickle_at, pause = a.trickle_pause](
              size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < at) return sink.write(body.data() + offset, at - offset);
            waitStall(pause);
            {
              std::lock_guard lock(mu_);
              if (stopping_) return false;
            }
            return sink.write(body.data() + offset, body.size() - offset);
          });
      return;
    }
    res.set_content(a.body, a.content_type.c_str());
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ < 0) {
    server_.reset();
    return -1;
  }
  // The socket already listens: requests queue until the thread accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the server runs; wait for that so a quick Stop can't be lost.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

void FakeRecordService::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string FakeRecordService::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeRecordService::SetHistory(std::int64_t pool_type, std::vector<Pull> newest_first) {
  std::lock_guard lock(mu_);
  pools_[pool_type] = std::move(newest_first);
}

void FakeRecordService::AddNewPulls(std::int64_t pool_type, const std::vector<Pull>& newest_first) {
  std::lock_guard lock(mu_);
  auto& h = pools_[pool_type];
  h.insert(h.begin(), newest_first.begin(), newest_first.end());
}

std::vector<Pull> FakeRecordService::History(std::int64_t pool_type) const {
  std::lock_guard lock(mu_);
  auto it = pools_.find(pool_type);
  return it == pools_.end() ? std::vector<Pull>{} : it->second;
}

void FakeRecordService::SetPageSize(size_t page_size) {
  std::lock_guard lock(mu_);
  page_size_ = page_size ? page_size : 1;
}

void FakeRecordService::SetAccessToken(std::string token) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
}

void FakeRecordService::SetFault(Fault fault) {
  std::lock_guard lock(mu_);
  fault_ = std::move(fault);
  struck_.clear();
}

std::vector<Received> FakeRecordService::Requests() const {
  std::lock_guard lock(mu_);
  return received_;
}

void FakeRecordService::ClearRequests() {
  std::lock_guard lock(mu_);
  received_.clear();
}

void FakeRecordService::SetChaos(Chaos chaos) {
  std::lock_guard lock(mu_);
  chaos_rng_.seed(chaos.seed);
  chaos_ = std::move(chaos);
}

std::map<ChaosKind, std::int64_t> FakeRecordService::ChaosCounts() const {
  std::lock_guard lock(mu_);
  return chaos_counts_;
}

const char* ChaosName(ChaosKind kind) {
  switch (kind) {
    case ChaosKind::ServerError:
      return "5xx";
    case ChaosKind::TooManyWait:
      return "429-retry-after";
    case ChaosKind::TooMany:
      return "429";
    case ChaosKind::Code:
      return "service-code";
    case ChaosKind::Truncated:
      return "body-cut-short";
    case ChaosKind::DroppedMidBody:
      return "dropped-mid-body";
    case ChaosKind::Trickle:
      return "slow-trickle";
    case ChaosKind::TokenRepeated:
      return "token-repeated";
    case ChaosKind::PageRepeated:
      return "page-repeated";
  }
  return "?";
}

std::string FakeRecordService::pageBody(std::int64_t, const std::vector<Pull>& history, size_t from,
                                        size_t to, const std::string& next) const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (size_t i = from; i < to && i < history.size(); ++i) {
    nlohmann::ordered_json e;
    e["pool_id"] = history[i].pool_id;
    e["item"] = history[i].item;
    e["time"] = history[i].time;
    list.push_back(std::move(e));
  }
  nlohmann::ordered_json page;
  page["code"] = 0;
  page["message"] = "OK";
  page["data"]["list"] = std::move(list);
  page["data"]["next"] = next;
  return page.dump();
}

std::optional<FakeRecordService::Answer> FakeRecordService::chaosAnswer(
    std::int64_t pool_type, size_t offset, const std::vector<Pull>& history) {
  if (chaos_.share <= 0 || chaos_.kinds.empty()) return std::nullopt;
  if (std::uniform_real_distribution<double>(0, 1)(chaos_rng_) >= chaos_.share) return std::nullopt;
  const ChaosKind kind = chaos_.kinds[chaos_rng_() % chaos_.kinds.size()];
  ++chaos_counts_[kind];
  const size_t end = std::min(history.size(), offset + page_size_);
  const std::string next = end < history.size() ? TokenFor(pool_type, end) : "";
  const std::string body = pageBody(pool_type, history, offset, end, next);
  switch (kind) {
    case ChaosKind::ServerError: {
      const int statuses[] = {500, 502, 503, 504};
      const int status = statuses[chaos_rng_() % 4];
      if (status == 502) {
        return Answer{502, "<html><body>Bad Gateway</body></html>", "text/html"};
      }
      return Answer{status, "Service Unavailable", "text/plain"};
    }
    case ChaosKind::TooManyWait: {
      Answer a{429, "Too Many Requests", "text/plain"};
      a.retry_after = "1";
      return a;
    }
    case ChaosKind::TooMany:
      return Answer{429, "Too Many Requests", "text/plain"};
    case ChaosKind::Code:
      return Answer{200, envelope(-101, "visit too frequently")};
    case ChaosKind::Truncated:
      return Answer{200, body.substr(0, chaos_rng_() % body.size())};
    case ChaosKind::DroppedMidBody: {
      Answer a{200, body};
      a.drop = true;
      a.drop_after = body.size() / 2;
      return a;
    }
    case ChaosKind::Trickle: {
      Answer a{200, body};
      a.trickle_at = std::min<size_t>(body.size() / 3, 16);
      a.trickle_pause = chaos_.trickle_pause;
      return a;
    }
    case ChaosKind::TokenRepeated: {
      // Back to any page up to this one; the first page's own token was never handed out.
      const size_t back = (chaos_rng_() % (offset / page_size_ + 1)) * page_size_;
      return Answer{200, pageBody(pool_type, history, offset, end, TokenFor(pool_type, back))};
    }
    case ChaosKind::PageRepeated: {
      // The page before again, and this page's entries never; on the first page, the first page
      // again under a new token.
      if (offset == 0)
        return Answer{200, pageBody(pool_type, history, 0, end, TokenFor(pool_type, 0))};
      return Answer{200, pageBody(pool_type, history, offset - page_size_, offset, next)};
    }
  }
  return std::nullopt;
}

void FakeRecordService::waitStall(std::chrono::milliseconds stall) {
  std::unique_lock lock(mu_);
  wake_.wait_for(lock, stall, [this] { return stopping_; });
}

FakeRecordService::Answer FakeRecordService::handle(const std::string& path,
                                                    const std::string& content_type,
                                                    const std::string& authorization,
                                                    const std::string& body) {
  std::lock_guard lock(mu_);
  Received& rec = received_.emplace_back();
  rec.path = path;
  rec.content_type = content_type;
  rec.authorization = authorization;
  rec.body = body;

  if (content_type != kFormType) return {400, envelope(-1, "unsupported content type")};
  if (authorization != token_) return {401, envelope(-100, "invalid access token")};

  std::vector<std::pair<std::string, std::string>> form;
  if (!parseForm(body, form)) return {400, envelope(-1, "malformed form body")};
  std::int64_t pool_type = 0;
  size_t offset = 0;
  if (form.size() == 1 && form[0].first == "type_id") {
    if (!parseInt(form[0].second, pool_type)) return {400, envelope(-1, "bad type_id")};
  } else if (form.size() == 2 && form[0].first == "next" && form[1].first == "type_id" &&
             !form[0].second.empty()) {
    if (!parseInt(form[1].second, pool_type)) return {400, envelope(-1, "bad type_id")};
    std::int64_t token_type = 0;
    if (!parseToken(form[0].second, token_type, offset) || token_type != pool_type) {
      return {400, envelope(-2, "invalid next")};
    }
  } else {
    return {400, envelope(-1, "unexpected form members")};
  }
  rec.pool_type = pool_type;
  rec.page = static_cast<int>(offset / page_size_) + 1;
  rec.accepted = true;

  const std::vector<Pull> none;
  auto it = pools_.find(pool_type);
  const std::vector<Pull>& history = it == pools_.end() ? none : it->second;
  if (auto chaos = chaosAnswer(pool_type, offset, history)) return std::move(*chaos);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  size_t end = std::min(history.size(), offset + page_size_);
  for (size_t i = offset; i < end; ++i) {
    nlohmann::ordered_json e;
    e["pool_id"] = history[i].pool_id;
    e["item"] = history[i].item;
    e["time"] = history[i].time;
    list.push_back(std::move(e));
  }
  nlohmann::ordered_json page;
  page["code"] = 0;
  page["message"] = "OK";
  page["data"]["list"] = std::move(list);
  page["data"]["next"] = end < history.size() ? TokenFor(pool_type, end) : "";
  Answer ok{200, page.dump()};

  Fault& f = fault_;
  bool strikes =
      f.kind != FaultKind::None && f.times != 0 && (f.pool_type == 0 || f.pool_type == pool_type) &&
      (f.page == 0 || f.page == rec.page || (f.kind == FaultKind::Endless && rec.page > f.page));
  if (strikes && f.first_try_only) strikes = struck_.insert({pool_type, rec.page}).second;
  if (!strikes) return ok;
  if (f.times > 0) --f.times;
  switch (f.kind) {
    case FaultKind::Code:
      return {200, envelope(f.code, f.message)};
    case FaultKind::HtmlPage:
      return {502,
              "<html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>",
              "text/html"};
    case FaultKind::Truncated:
      return {200, ok.body.substr(0, ok.body.size() / 2)};
    case FaultKind::Stall:
      ok.stall = f.stall;
      return ok;
    case FaultKind::Drop:
      ok.drop = true;
      return ok;
    case FaultKind::Raw: {
      Answer raw{f.status, f.body};
      raw.retry_after = f.retry_after;
      return raw;
    }
    case FaultKind::Rewind:
    case FaultKind::Endless: {
      size_t next_offset = f.kind == FaultKind::Rewind
                               ? static_cast<size_t>(std::max(f.rewind_to, 1) - 1) * page_size_
                               : offset + page_size_;
      page["data"]["next"] = TokenFor(pool_type, next_offset);
      return {200, page.dump()};
    }
    case FaultKind::Repeat:
      if (offset == 0) return ok;
      return {200, pageBody(pool_type, history, offset - page_size_, offset,
                            page["data"]["next"].get<std::string>())};
    case FaultKind::None:
      break;
  }
  return ok;
}

std::vector<Pull> GeneratePulls(size_t count, std::uint32_t seed, std::int64_t start_time,
                                std::int64_t pool_id) {
  std::mt19937 rng(seed);
  // Three-star fillers, a few four-stars, rare five-stars: repeats are common, as in a real pool.
  const std::int64_t filler[] = {10001, 10002, 10003, 10004, 10005};
  const std::int64_t four[] = {20001, 20002, 20003};
  const std::int64_t five[] = {30001, 30002};
  auto item = [&] {
    int r = static_cast<int>(rng() % 1000);
    if (r < 16) return five[rng() % 2];
    if (r < 100) return four[rng() % 3];
    return filler[rng() % 5];
  };
  std::vector<Pull> oldest_first;
  oldest_first.reserve(count);
  std::int64_t t = start_time;
  while (oldest_first.size() < count) {
    std::int64_t pool = pool_id + static_cast<std::int64_t>(oldest_first.size() / 500);
    bool ten = count - oldest_first.size() >= 10 && rng() % 2 == 0;
    size_t n = ten ? 10 : 1;
    for (size_t i = 0; i < n; ++i) oldest_first.push_back(Pull{pool, item(), t});
    // Now and then the next single comes within the same second.
    t += rng() % 10 == 0 ? 0 : 1 + static_cast<std::int64_t>(rng() % 86400);
  }
  std::reverse(oldest_first.begin(), oldest_first.end());
  return oldest_first;
}

}  // namespace tallyglass::fake
