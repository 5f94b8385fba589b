// The page server's connections. cpp-httplib as Debian ships it (0.11) gives each connection a
// worker from its first byte to its last, with a deadline per read but none for a whole head or
// body, reads headers leniently (a line without a colon is skipped, the first of two
// Content-Lengths wins, a chunked body has no limit), and drops a pipelined request. On a
// loopback port that any page or program can reach, 33 slow connections then stop every call.
//
// GuardedServer keeps cpp-httplib's routing, handlers and responses (it is an httplib::Server,
// routes are set on it as usual) and puts its own connection handling in front of them:
//   - one thread waits on every connection until a request's head has arrived whole, so a slow
//     sender holds no worker; a head must arrive within a deadline (408) and fit a size (431);
//   - a head is read strictly (shell/request_head.h) and refused with 400 (411, 505) otherwise;
//   - a body longer than its route allows is refused with 413 before any of it is read, and a
//     body must arrive within a deadline (408);
//   - connections are bounded in all and per client address; a new one that finds its client at
//     the bound closes that client's oldest connection still waiting for a head (or is refused);
//   - event streams run on workers of their own, bounded apart, so they cannot take the calls';
//   - requests on one connection are answered in order, pipelined ones too; a request whose body
//     was not read (refused before it) ends its connection.
// Thread-safety: Serve runs on one thread; Shutdown may be called from any.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/request_head.h"
#include "shell/socket_io.h"

namespace tallyglass::shell {

class GuardedServer : public httplib::Server {
 public:
  struct Limits {
    std::size_t max_head = 64 * 1024;               // request line and header fields
    std::chrono::milliseconds next_request{5'000};  // a connection's wait for its next request
    std::chrono::milliseconds head{10'000};         // from a request's first byte to its head's end
    std::chrono::milliseconds body{30'000};         // from the head's end to the body's
    std::chrono::milliseconds write{10'000};        // for each write to make progress
    std::chrono::milliseconds linger{2'000};        // a closing connection's unread input drained
    std::size_t requests_per_connection = 1000;
    // Below the 1024 descriptors a process may hold by default, with room for its files.
    std::size_t connections = 768;
    std::size_t connections_per_client = 640;
    std::size_t call_workers = 32;
    std::size_t streams = 16;  // event streams at once, each on a worker
  };
  // What a request's route allows, from its head: the longest body, and whether it is an event
  // stream (a long response on a worker of the streams').
  struct Route {
    std::size_t body_limit = 0;
    bool stream = false;
  };
  using Router = std::function<Route(const RequestHead& head)>;

  GuardedServer(Limits limits, Router router);
  ~GuardedServer() override;

  // Serves the socket bound by bind_to_port or bind_to_any_port until Shutdown; returns once
  // every connection has been let go.
  void Serve();
  void Shutdown();
  bool serving() const { return serving_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection;
  class ConnectionStream;
  enum class After { Keep, Linger, Close };

  void acceptAll();
  void readable(Connection& c);
  void dispatch(Connection& c);
  void work(Connection& c, const RequestHead& head, std::size_t head_size, bool stream);
  void refuse(Connection& c, int status, const char* reason);
  void linger(Connection& c);
  void close(std::uint64_t id);
  bool makeRoomFor(const std::string& peer);
  void takeReturned();
  void handBack(Connection& c, After after);
  int untilNextDeadline() const;
  void expire();

  const Limits limits_;
  const Router router_;
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopping_{false};
  net::Waker waker_;
  socket_t listener_ = INVALID_SOCKET;
  std::unique_ptr<httplib::ThreadPool> calls_;
  std::unique_ptr<httplib::ThreadPool> streams_;
  std::atomic<std::size_t> open_streams_{0};

  // Owned by the serving thread; a connection a worker handles stays here, marked busy.
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::map<std::string, std::size_t> per_client_;
  std::uint64_t next_id_ = 0;

  std::mutex returned_mu_;
  std::vector<std::pair<std::uint64_t, After>> returned_;  // guarded by returned_mu_
};

}  // namespace tallyglass::shell
