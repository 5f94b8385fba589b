#include "shell/guarded_server.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace tallyglass::shell {
namespace {

constexpr std::size_t kReadChunk = 16 * 1024;

int MillisecondsUntil(std::chrono::steady_clock::time_point t) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

std::string Plain(int status, const char* reason) {
  const std::string body = std::string(reason) + "\n";
  return "HTTP/1.1 " + std::to_string(status) + ' ' + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const char* Reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Error";
  }
}

}  // namespace

struct GuardedServer::Connection {
  enum class State { Waiting, Head, Busy, Lingering };

  std::uint64_t id = 0;
  socket_t sock = INVALID_SOCKET;
  std::string peer_ip, local_ip;
  int peer_port = 0, local_port = 0;
  std::string input;  // received and not yet used: the next request's bytes, a pipelined one's
  State state = State::Waiting;
  Clock::time_point deadline;
  std::size_t served = 0;
};

// One request of a connection as cpp-httplib reads it: the head already received, then at most
// the body's declared length, read against the body's deadline; the bytes past them stay for the
// next request. Once the deadline has passed, what cpp-httplib writes is dropped, for the 408
// that the server sends instead.
class GuardedServer::ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Connection& c, std::size_t head_size, std::size_t body_size,
                   const Limits& limits)
      : c_(c),
        limits_(limits),
        left_(head_size + body_size),
        body_deadline_(Clock::now() + limits.body) {}

  bool timed_out() const { return timed_out_; }
  bool failed() const { return failed_; }
  bool read_whole() const { return left_ == 0; }
  // Drops the bytes handed to cpp-httplib, keeping those of the next request.
  void Finish() { c_.input.erase(0, pos_); }

  bool SendAll(const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
      long n = net::Send(c_.sock, data + sent, size - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n != net::kWouldBlock) return false;
      std::vector<net::Watched> w{{c_.sock, net::kWritable}};
      if (!net::Wait(w, static_cast<int>(limits_.write.count())) || !(w[0].got & net::kWritable)) {
        return false;
      }
    }
    return true;
  }

  bool is_readable() const override {
    if (pos_ < c_.input.size()) return true;
    std::vector<net::Watched> w{{c_.sock, net::kReadable}};
    return net::Wait(w, 0) && (w[0].got & net::kReadable);
  }

  // Whether the peer is still there: an event stream asks between its messages.
  bool is_writable() const override {
    std::vector<net::Watched> w{{c_.sock, static_cast<short>(net::kReadable | net::kWritable)}};
    if (!net::Wait(w, 0) || (w[0].got & net::kHungUp)) return false;
    if (w[0].got & net::kReadable) {
      long n = net::Peek(c_.sock);
      if (n == net::kClosed || n == net::kFailed) return false;
    }
    return (w[0].got & net::kWritable) != 0;
  }

  ssize_t read(char* ptr, std::size_t size) override {
    if (left_ == 0) return 0;
    while (pos_ == c_.input.size()) {
      if (!receive()) return timed_out_ ? -1 : 0;
    }
    const std::size_t n = std::min({size, left_, c_.input.size() - pos_});
    std::memcpy(ptr, c_.input.data() + pos_, n);
    pos_ += n;
    left_ -= n;
    // A long body is not kept whole here as well as in cpp-httplib's request.
    if (pos_ == c_.input.size()) {
      c_.input.clear();
      pos_ = 0;
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (timed_out_) return static_cast<ssize_t>(size);
    if (failed_ || !SendAll(ptr, size)) {
      failed_ = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.peer_ip;
    port = c_.peer_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.local_ip;
    port = c_.local_port;
  }
  socket_t socket() const override { return c_.sock; }

 private:
  // More input, waiting up to the body's deadline; false when none can come.
  bool receive() {
    char buf[kReadChunk];
    while (true) {
      long n = net::Receive(c_.sock, buf, sizeof buf);
      if (n > 0) {
        c_.input.append(buf, static_cast<std::size_t>(n));
        return true;
      }
      if (n != net::kWouldBlock) {
        failed_ = true;
        return false;
      }
      if (Clock::now() >= body_deadline_) {
        timed_out_ = true;
        return false;
      }
      std::vector<net::Watched> w{{c_.sock, net::kReadable}};
      if (!net::Wait(w, MillisecondsUntil(body_deadline_))) {
        failed_ = true;
        return false;
      }
    }
  }

  Connection& c_;
  const Limits& limits_;
  std::size_t pos_ = 0;  // in c_.input, the next byte to hand over
  std::size_t left_;     // bytes of this request not yet handed over
  const Clock::time_point body_deadline_;
  bool timed_out_ = false;
  bool failed_ = false;
};

GuardedServer::GuardedServer(Limits limits, Router router)
    : limits_(limits), router_(std::move(router)) {
  // The handlers' answers say how long a kept connection waits; the server keeps to that.
  set_keep_alive_max_count(limits_.requests_per_connection);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits_.next_request).count());
}

GuardedServer::~GuardedServer() = default;

void GuardedServer::Serve() {
  listener_ = svr_sock_;
  if (listener_ == INVALID_SOCKET || !waker_.valid() || !net::Listen(listener_)) return;
  calls_ = std::make_unique<httplib::ThreadPool>(limits_.call_workers);
  streams_ = std::make_unique<httplib::ThreadPool>(limits_.streams);
  serving_ = true;
  std::vector<net::Watched> watched;
  std::vector<std::uint64_t> ids;
  while (!stopping_) {
    watched.assign({{listener_, net::kReadable}, {waker_.socket(), net::kReadable}});
    ids.clear();
    for (const auto& [id, c] : connections_) {
      if (c->state == Connection::State::Busy) continue;
      watched.push_back({c->sock, net::kReadable});
      ids.push_back(id);
    }
    if (!net::Wait(watched, untilNextDeadline())) break;
    if (watched[1].got) {
      waker_.Drain();
      takeReturned();
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!watched[i + 2].got) continue;
      auto it = connections_.find(ids[i]);
      if (it != connections_.end() && it->second->state != Connection::State::Busy) {
        readable(*it->second);
      }
    }
    if (watched[0].got & net::kReadable) acceptAll();
    expire();
  }
  // Ending: no new connection; those waiting go now, those being answered once their worker
  // returns them (an event stream ends with the server).
  net::Close(listener_);
  listener_ = INVALID_SOCKET;
  calls_->shutdown();
  streams_->shutdown();
  takeReturned();
  while (!connections_.empty()) close(connections_.begin()->first);
  serving_ = false;
}

void GuardedServer::Shutdown() {
  // cpp-httplib's responses (an event stream's) end when they see the socket gone.
  svr_sock_ = INVALID_SOCKET;
  stopping_ = true;
  waker_.Wake();
}

void GuardedServer::acceptAll() {
  for (bool first = true;; first = false) {
    auto c = std::make_unique<Connection>();
    c->sock = net::Accept(listener_, c->peer_ip, c->peer_port, c->local_ip, c->local_port);
    if (c->sock == INVALID_SOCKET) {
      // Waiting and yet not taken: out of descriptors. A pause, rather than a loop that spins.
      if (first) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    if (!makeRoomFor(c->peer_ip)) {
      const std::string answer = Plain(503, Reason(503));
      net::Send(c->sock, answer.data(), answer.size());
      net::Close(c->sock);
      continue;
    }
    c->id = next_id_++;
    c->deadline = Clock::now() + limits_.next_request;
    ++per_client_[c->peer_ip];
    connections_.emplace(c->id, std::move(c));
  }
}

// At a bound, the oldest connection that is only waiting (for its first or next request, or for
// the rest of its head) makes way: a slow sender cannot keep a new request out. Connections a
// worker answers are never taken.
bool GuardedServer::makeRoomFor(const std::string& peer) {
  const bool client_full = per_client_[peer] >= limits_.connections_per_client;
  const bool all_full = connections_.size() >= limits_.connections;
  if (!client_full && !all_full) return true;
  for (const auto& [id, c] : connections_) {
    if (c->state == Connection::State::Busy) continue;
    if (client_full && c->peer_ip != peer) continue;
    close(id);
    return true;
  }
  return false;
}

void GuardedServer::readable(Connection& c) {
  char buf[kReadChunk];
  while (true) {
    long n = net::Receive(c.sock, buf, sizeof buf);
    if (n == net::kWouldBlock) return;
    if (n <= 0) return close(c.id);
    if (c.state == Connection::State::Lingering) continue;  // read to let the close be clean
    c.input.append(buf, static_cast<std::size_t>(n));
    if (c.state == Connection::State::Waiting) {
      // Line breaks between requests are passed over, as older clients send one after a body.
      const std::size_t start = c.input.find_first_not_of("\r\n");
      c.input.erase(0, start == std::string::npos ? c.input.size() : start);
      if (c.input.empty()) continue;
      c.state = Connection::State::Head;
      c.deadline = Clock::now() + limits_.head;
    }
    if (HeadEnd(c.input) != std::string::npos) return dispatch(c);
    if (c.input.size() > limits_.max_head) return refuse(c, 431, Reason(431));
  }
}

void GuardedServer::dispatch(Connection& c) {
  const std::size_t end = HeadEnd(c.input);
  if (end > limits_.max_head) return refuse(c, 431, Reason(431));
  auto head = ParseRequestHead(std::string_view(c.input).substr(0, end));
  if (!head) return refuse(c, head.error().status, Reason(head.error().status));
  const Route route = router_(*head);
  if (head->content_length > route.body_limit) return refuse(c, 413, Reason(413));
  if (route.stream && open_streams_.fetch_add(1) >= limits_.streams) {
    --open_streams_;
    return refuse(c, 503, Reason(503));
  }
  c.state = Connection::State::Busy;
  ++c.served;
  (route.stream ? streams_ : calls_)
      ->enqueue([this, &c, h = std::move(*head), end, stream = route.stream] {
        work(c, h, end, stream);
      });
}

void GuardedServer::work(Connection& c, const RequestHead& head, std::size_t head_size,
                         bool stream) {
  ConnectionStream strm(c, head_size, head.content_length, limits_);
  const bool last = !head.keep_alive || c.served >= limits_.requests_per_connection || stopping_;
  bool closed = false;
  try {
    process_request(strm, last, closed, nullptr);
  } catch (...) {
    // What cpp-httplib does not catch itself (memory running out while it reads a body).
    strm.Finish();
    if (stream) --open_streams_;
    return handBack(c, After::Close);
  }
  After after = After::Keep;
  if (strm.timed_out()) {
    const std::string answer = Plain(408, Reason(408));
    strm.SendAll(answer.data(), answer.size());
    after = After::Linger;
  } else if (strm.failed()) {
    after = After::Close;
  } else if (!strm.read_whole() || last || closed) {
    // A body left unread (refused before it was read) would be taken for the next request.
    after = After::Linger;
  }
  strm.Finish();
  if (stream) --open_streams_;
  handBack(c, after);
}

void GuardedServer::handBack(Connection& c, After after) {
  {
    std::lock_guard lock(returned_mu_);
    returned_.emplace_back(c.id, after);
  }
  waker_.Wake();
}

void GuardedServer::takeReturned() {
  std::vector<std::pair<std::uint64_t, After>> returned;
  {
    std::lock_guard lock(returned_mu_);
    returned.swap(returned_);
  }
  for (auto [id, after] : returned) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    Connection& c = *it->second;
    if (after == After::Close || stopping_) {
      close(id);
    } else if (after == After::Linger) {
      linger(c);
    } else {
      c.state = Connection::State::Waiting;
      c.deadline = Clock::now() + limits_.next_request;
      // A pipelined request already here is answered next, in order.
      const std::size_t start = c.input.find_first_not_of("\r\n");
      c.input.erase(0, start == std::string::npos ? c.input.size() : start);
      if (!c.input.empty()) {
        c.state = Connection::State::Head;
        c.deadline = Clock::now() + limits_.head;
        if (HeadEnd(c.input) != std::string::npos) {
          dispatch(c);
        } else if (c.input.size() > limits_.max_head) {
          refuse(c, 431, Reason(431));
        }
      }
    }
  }
}

void GuardedServer::refuse(Connection& c, int status, const char* reason) {
  // Small enough for the socket's buffer; a peer that reads nothing loses it.
  const std::string answer = Plain(status, reason);
  net::Send(c.sock, answer.data(), answer.size());
  linger(c);
}

// Closing while input is unread would reset the connection, and the peer might lose the answer;
// its side is drained for a moment first.
void GuardedServer::linger(Connection& c) {
  net::ShutdownWrite(c.sock);
  c.input.clear();
  c.input.shrink_to_fit();
  c.state = Connection::State::Lingering;
  c.deadline = Clock::now() + limits_.linger;
}

void GuardedServer::close(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  net::Close(it->second->sock);
  auto client = per_client_.find(it->second->peer_ip);
  if (client != per_client_.end() && --client->second == 0) per_client_.erase(client);
  connections_.erase(it);
}

int GuardedServer::untilNextDeadline() const {
  int wait = 1000;
  for (const auto& [id, c] : connections_) {
    if (c->state != Connection::State::Busy) wait = std::min(wait, MillisecondsUntil(c->deadline));
  }
  return wait;
}

void GuardedServer::expire() {
  const auto now = Clock::now();
  std::vector<std::uint64_t> late;
  for (const auto& [id, c] : connections_) {
    if (c->state != Connection::State::Busy && c->deadline <= now) late.push_back(id);
  }
  for (std::uint64_t id : late) {
    Connection& c = *connections_.at(id);
    // A head still coming is told why it ends; an idle connection simply ends.
    if (c.state == Connection::State::Head) {
      refuse(c, 408, Reason(408));
    } else {
      close(id);
    }
  }
}

}  // namespace tallyglass::shell
