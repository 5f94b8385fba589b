// A plain HTTP forward proxy on 127.0.0.1 for tests: it takes requests in absolute form
// ("GET http://host:port/path", also POST), sends them on to their target and answers what the target
// answered. It counts what passed through, so a test can see that a client used it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tallyglass::testing {

class ForwardProxy {
 public:
  ForwardProxy();
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT", the form of a ProxyServer value.
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // The absolute targets of the requests that passed through, in order.
  std::vector<std::string> Targets() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mu_;
  std::vector<std::string> targets_;  // guarded by mu_
};

}  // namespace tallyglass::testing
