// The page server's connection handling against what a hostile local client sends: real sockets
// on 127.0.0.1, a server with short deadlines and small bounds so that each behaviour shows in a
// moment.
#include "shell/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/request_head.h"

namespace tallyglass::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain TCP client: bytes out, bytes in, nothing interpreted.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives until the server closes, or until `until` is seen, or the time is up.
  std::string Read(std::chrono::milliseconds within, std::string_view until = {}) {
    std::string got;
    const auto end = Clock::now() + within;
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (::poll(&p, 1, std::max(left, 1)) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
      if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
  }
  bool closed() const { return closed_; }
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

std::string Status(const std::string& response) { return response.substr(0, 12); }

class GuardedServerTest : public ::testing::Test {
 protected:
  void Start(GuardedServer::Limits limits) {
    server_ = std::make_unique<GuardedServer>(limits, [](const RequestHead& h) {
      if (h.path == "/big") return GuardedServer::Route{1 << 20, false};
      if (h.path == "/stream") return GuardedServer::Route{0, true};
      return GuardedServer::Route{64, false};
    });
    // As the page server does: refused on the head, before any body is read.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Token") == "right")
        return httplib::Server::HandlerResponse::Unhandled;
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    });
    server_->Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("got " + std::to_string(req.body.size()), "text/plain");
    });
    server_->Post("/big", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("got " + std::to_string(req.body.size()), "text/plain");
    });
    server_->Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++answered_;
      res.set_content("path " + req.get_param_value("n"), "text/plain");
    });
    server_->Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
      ++streams_;
      res.set_chunked_content_provider(
          "text/event-stream",
          [this](size_t, httplib::DataSink& sink) {
            // As the event stream waits: in short turns, looking whether the peer is there.
            std::this_thread::sleep_for(20ms);
            if (!sink.is_writable()) return false;
            return !stopping_ || (sink.done(), true);
          },
          [this](bool) { --streams_; });
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    serving_ = std::async(std::launch::async, [this] { server_->Serve(); });
    while (!server_->serving()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    if (!server_) return;
    stopping_ = true;
    server_->Shutdown();
    EXPECT_EQ(serving_.wait_for(10s), std::future_status::ready);
  }
  std::string Get(const std::string& extra = "") {
    return "GET /echo HTTP/1.1\r\nHost: here\r\nToken: right\r\n" + extra + "\r\n";
  }
  // A request on a fresh connection: its whole answer.
  std::string Ask(const std::string& request, std::chrono::milliseconds within = 2s) {
    RawClient c(port_);
    EXPECT_TRUE(c.connected());
    c.Send(request);
    return c.Read(within, "\r\n\r\n");
  }

  static GuardedServer::Limits Quick() {
    GuardedServer::Limits l;
    l.head = 400ms;
    l.body = 400ms;
    l.next_request = 1s;
    l.linger = 200ms;
    l.call_workers = 2;
    l.streams = 1;
    l.connections_per_client = 8;
    l.connections = 16;
    l.max_head = 2048;
    return l;
  }

  std::unique_ptr<GuardedServer> server_;
  std::future<void> serving_;
  int port_ = 0;
  std::atomic<int> answered_{0};
  std::atomic<int> streams_{0};
  std::atomic<bool> stopping_{false};
};

TEST_F(GuardedServerTest, FramingIsStrict) {
  Start(Quick());
  const std::string post = "POST /echo HTTP/1.1\r\nHost: here\r\nToken: right\r\n";
  struct Case {
    std::string what, request, status;
  };
  for (const Case& c : std::vector<Case>{
           {"a plain request", Get(), "HTTP/1.1 200"},
           {"a plain body", post + "Content-Length: 5\r\n\r\nhello", "HTTP/1.1 200"},
           {"two Content-Length values",
            post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", "HTTP/1.1 400"},
           {"the same Content-Length twice",
            post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400"},
           {"a Content-Length list", post + "Content-Length: 5, 5\r\n\r\nhello", "HTTP/1.1 400"},
           {"a signed Content-Length", post + "Content-Length: +5\r\n\r\nhello", "HTTP/1.1 400"},
           {"a Content-Length run on", post + "Content-Length: 5abc\r\n\r\nhello", "HTTP/1.1 400"},
           {"an empty Content-Length", post + "Content-Length:\r\n\r\n", "HTTP/1.1 400"},
           {"Content-Length and Transfer-Encoding",
            post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
            "HTTP/1.1 400"},
           {"a chunked body", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
            "HTTP/1.1 411"},
           {"a space before the colon", Get("X-A : 1\r\n"), "HTTP/1.1 400"},
           {"a folded line", Get("X-A: 1\r\n  more\r\n"), "HTTP/1.1 400"},
           {"a line without a colon", Get("just words\r\n"), "HTTP/1.1 400"},
           {"a NUL in a value", Get(std::string("X-A: a\0b\r\n", 10)), "HTTP/1.1 400"},
           {"an escape in a value", Get("X-A: a\x1b[2Jb\r\n"), "HTTP/1.1 400"},
           {"a control byte in a name", Get("X\x01A: 1\r\n"), "HTTP/1.1 400"},
           {"a bare line feed", "GET /echo HTTP/1.1\nHost: here\nToken: right\n\n", "HTTP/1.1 400"},
           {"a bare carriage return", Get("X-A: 1\r2\r\n"), "HTTP/1.1 400"},
           {"two Hosts", Get("Host: there\r\n"), "HTTP/1.1 400"},
           {"another HTTP", "GET /echo HTTP/2.0\r\nHost: here\r\n\r\n", "HTTP/1.1 505"},
           {"no HTTP", "GET /echo\r\nHost: here\r\n\r\n", "HTTP/1.1 400"},
           {"a target that is no path", "GET ?echo HTTP/1.1\r\nHost: here\r\n\r\n", "HTTP/1.1 400"},
           {"an absolute target", "GET http://here/echo HTTP/1.1\r\nHost: here\r\n\r\n",
            "HTTP/1.1 400"},
           {"a head too long", Get("X-A: " + std::string(4000, 'a') + "\r\n"), "HTTP/1.1 431"},
           {"too many fields", Get([] {
              std::string many;
              for (int i = 0; i < 101; ++i) many += "X" + std::to_string(i) + ": 1\r\n";
              return many;
            }()),
            "HTTP/1.1 431"},
       }) {
    EXPECT_EQ(Status(Ask(c.request)), c.status) << c.what;
  }
}

TEST_F(GuardedServerTest, ALongBodyIsRefusedUnreadAndAnUnreadBodyEndsItsConnection) {
  Start(Quick());
  // 413 from the head alone: the body never comes.
  RawClient big(port_);
  big.Send(
      "POST /echo HTTP/1.1\r\nHost: here\r\nToken: right\r\nContent-Length: 100000000\r\n\r\n");
  const auto asked = Clock::now();
  std::string answer = big.Read(2s);
  EXPECT_EQ(Status(answer), "HTTP/1.1 413");
  EXPECT_LT(Clock::now() - asked, 1s);
  EXPECT_TRUE(big.closed());
  // Each route its own limit.
  EXPECT_EQ(Status(Ask(
                "POST /big HTTP/1.1\r\nHost: here\r\nToken: right\r\nContent-Length: 1000\r\n\r\n" +
                std::string(1000, 'x'))),
            "HTTP/1.1 200");
  // Refused on its head: the body is not read, and the connection ends rather than take the body
  // for the next request.
  RawClient refused(port_);
  refused.Send(
      "POST /echo HTTP/1.1\r\nHost: here\r\nContent-Length: 40\r\n\r\n"
      "GET /echo HTTP/1.1\r\nHost: here\r\n\r\n");
  answer = refused.Read(2s);
  EXPECT_EQ(Status(answer), "HTTP/1.1 403");
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
  EXPECT_TRUE(refused.closed());
}

TEST_F(GuardedServerTest, SlowSendersGet408AndHoldNoWorker) {
  Start(Quick());
  // Ten connections that send part of a head, then a byte now and then: more than the workers.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_));
    slow.back()->Send("GET /echo HTTP/1.1\r\nHost: here\r\n");
  }
  // A request meanwhile is answered at once.
  const auto asked = Clock::now();
  EXPECT_EQ(Status(Ask(Get())), "HTTP/1.1 200");
  EXPECT_LT(Clock::now() - asked, 300ms);
  for (auto& s : slow) s->Send("X");
  for (auto& s : slow) EXPECT_EQ(Status(s->Read(2s)), "HTTP/1.1 408");

  // A body that trickles is given its deadline too.
  RawClient trickle(port_);
  trickle.Send("POST /echo HTTP/1.1\r\nHost: here\r\nToken: right\r\nContent-Length: 10\r\n\r\nab");
  EXPECT_EQ(Status(trickle.Read(2s)), "HTTP/1.1 408");
  // Its worker is back: both workers answer.
  EXPECT_EQ(Status(Ask(Get())), "HTTP/1.1 200");
}

TEST_F(GuardedServerTest, PipelinedAndKeptAliveRequestsAreAnsweredInOrder) {
  Start(Quick());
  RawClient c(port_);
  std::string three;
  for (int n : {1, 2, 3})
    three += "GET /echo?n=" + std::to_string(n) + " HTTP/1.1\r\nHost: here\r\nToken: right\r\n\r\n";
  c.Send(three);
  std::string got = c.Read(2s, "path 3");
  const auto one = got.find("path 1"), two = got.find("path 2"), last = got.find("path 3");
  ASSERT_NE(last, std::string::npos) << got;
  EXPECT_LT(one, two);
  EXPECT_LT(two, last);
  // The same connection takes a next request later.
  c.Send("GET /echo?n=4 HTTP/1.1\r\nHost: here\r\nToken: right\r\n\r\n");
  EXPECT_THAT(c.Read(2s, "path 4"), ::testing::HasSubstr("path 4"));
  EXPECT_FALSE(c.closed());
}

TEST_F(GuardedServerTest, AClientAtItsBoundMakesWayForItsNextConnection) {
  Start(Quick());
  // Eight idle connections, the bound of one client; a ninth is still answered.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_));
    idle.back()->Send("GET");
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Status(Ask(Get())), "HTTP/1.1 200");
  // The oldest waiting one was let go for it.
  EXPECT_EQ(idle.front()->Read(1s), "");
  EXPECT_TRUE(idle.front()->closed());
}

TEST_F(GuardedServerTest, StreamsHaveTheirOwnWorkersAndAClosedOneFreesItsAtOnce) {
  Start(Quick());
  const std::string stream = "GET /stream HTTP/1.1\r\nHost: here\r\nToken: right\r\n\r\n";
  auto first = std::make_unique<RawClient>(port_);
  first->Send(stream);
  EXPECT_EQ(Status(first->Read(2s, "\r\n\r\n")), "HTTP/1.1 200");
  // The one stream worker is taken: a second stream is refused, calls go on.
  EXPECT_EQ(Status(Ask(stream)), "HTTP/1.1 503");
  EXPECT_EQ(Status(Ask(Get())), "HTTP/1.1 200");
  // Gone, and soon its worker takes the next stream.
  first->Close();
  const auto closed = Clock::now();
  while (streams_ > 0 && Clock::now() - closed < 2s) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(streams_, 0);
  EXPECT_LT(Clock::now() - closed, 500ms);
  RawClient second(port_);
  second.Send(stream);
  EXPECT_EQ(Status(second.Read(2s, "\r\n\r\n")), "HTTP/1.1 200");
}

}  // namespace
}  // namespace tallyglass::shell
