// The dev host as scripts use it: the real executable in a fresh folder, real HTTP on 127.0.0.1.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "proto/GachaTypeListData.pb.h"
#include "service/acquisition/discovery.h"
#include "support/child_process.h"
#include "support/game_log.h"
#include "support/local_server.h"
#include "support/page_server_checks.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

using testing::ChildProcess;
using testing::TempDir;
using namespace std::chrono_literals;

using Environment = std::map<std::string, std::optional<std::string>>;

template <class F>
bool Eventually(F condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Sanitizer reports go to files named after prefix in dir rather than to standard error, where
// nobody reads them; a clean run writes none.
void SanitizerReportsTo(Environment& env, const std::filesystem::path& dir) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":log_path=" + (dir / "asan").string();
  const char* ubsan = std::getenv("UBSAN_OPTIONS");
  env["UBSAN_OPTIONS"] = std::string(ubsan ? ubsan : "") + ":log_path=" + (dir / "ubsan").string();
}

std::vector<std::string> SanitizerReports(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("asan.") || name.starts_with("ubsan.")) {
      found.push_back(testing::ReadFile(entry.path()));
    }
  }
  return found;
}

class DevHostTest : public ::testing::Test {
 protected:
  // What the dev host runs with, beside this process's environment.
  virtual Environment Env() { return {}; }

  void SetUp() override {
    host_ = std::make_unique<ChildProcess>(std::vector<std::string>{TALLYGLASS_DEVHOST_BINARY},
                                           dir_.path(), Env());
    auto line = host_->WaitForLine("listening on ", 60s);
    ASSERT_TRUE(line.has_value()) << host_->output();
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_TRUE(line->starts_with(prefix)) << *line;
    size_t slash = line->find("/?token=", prefix.size());
    ASSERT_NE(slash, std::string::npos) << *line;
    port_ = std::stoi(line->substr(prefix.size(), slash - prefix.size()));
    token_ = line->substr(slash + 8);
    ASSERT_GE(token_.size(), 32u) << "a token too short to be unguessable";
  }

  httplib::Result Call(const std::string& body, const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", port_);
    return client.Post("/call", headers, body, "application/json");
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> host_;
  int port_ = 0;
  std::string token_;
};

TEST_F(DevHostTest, CallsNeedTheTokenAndAnswerResultOrError) {
  const httplib::Headers with_token = {{"X-Tallyglass-Token", token_}};
  struct Case {
    std::string body;
    httplib::Headers headers;
    int status;
    nlohmann::json result;
    nlohmann::json error;  // prefix, or null
  };
  const std::vector<Case> cases = {
      {R"({"name":"handler.App.GetVersion","args":[]})", with_token, 200, "v0.5.4", nullptr},
      {R"({"name":"handler.App.SetSetting","args":["lang","ja"]})", with_token, 200, nullptr,
       nullptr},
      {R"({"name":"handler.App.GetSetting","args":["lang"]})", with_token, 200, "ja", nullptr},
      {R"({"name":"handler.App.GetUserList","args":[]})", with_token, 200, nullptr, nullptr},
      {R"({"name":"handler.App.GetSetting","args":[1]})", with_token, 200, nullptr,
       "error parsing arguments: "},
      {R"({"name":"handler.App.Nothing","args":[]})", with_token, 200, nullptr,
       "unknown method: handler.App.Nothing"},
      {R"({"name":"handler.App.GetVersion","args":[]})", {}, 403, nullptr, nullptr},
      {R"({"name":"handler.App.GetVersion","args":[]})",
       {{"X-Tallyglass-Token", token_ + "0"}},
       403,
       nullptr,
       nullptr},
      {R"({"name":"handler.App.GetVersion","args":[]})",
       {{"X-Tallyglass-Token", ""}},
       403,
       nullptr,
       nullptr},
      {"not json", with_token, 400, nullptr, nullptr},
      // Refused before decoding: printing the argument in its error overflowed the stack.
      {R"({"name":"handler.App.GetSetting","args":[)" + std::string(200000, '[') +
           std::string(200000, ']') + "]}",
       with_token, 400, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = Call(c.body, c.headers);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    // A body that is no call is refused as a request, beside its text.
    if (c.status == 400) {
      auto refused = nlohmann::json::parse(res->body);
      EXPECT_TRUE(refused["error"].is_string()) << refused;
      EXPECT_EQ(refused["errorId"], "request") << refused;
    }
    if (c.status != 200) continue;
    auto reply = nlohmann::json::parse(res->body);
    EXPECT_EQ(reply["result"], c.result);
    if (c.error.is_null()) {
      EXPECT_TRUE(reply["error"].is_null()) << reply;
      EXPECT_FALSE(reply.contains("errorId")) << reply;
    } else {
      EXPECT_TRUE(reply["error"].get<std::string>().starts_with(c.error.get<std::string>()))
          << reply;
      const std::string id = reply["error"].get<std::string>().starts_with("unknown method")
                                 ? "unknownMethod"
                                 : "arguments";
      EXPECT_EQ(reply["errorId"], id) << reply;
    }
  }
  // The calls ran against the database in the working directory, like the program's.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Tallyglass.db"));
}

TEST_F(DevHostTest, ServesThePageWithItsRuntimeAndEndsOnSignal) {
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script src=\"/__tallyglass/devhost.js\"></script>"),
            std::string::npos);
  // The token reaches the page only through the address it was opened with.
  EXPECT_EQ(page->body.find(token_), std::string::npos);
  auto runtime = client.Get("/__tallyglass/devhost.js");
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->status, 200);
  EXPECT_EQ(runtime->body.find(token_), std::string::npos);
  EXPECT_EQ(client.Get("/nothing/here.js")->status, 404);
  EXPECT_EQ(client.Get("/call")->status, 403);
  EXPECT_EQ(client.Get("/call", {{"X-Tallyglass-Token", token_}})->status, 405);
  EXPECT_EQ(client.Put("/", "x", "text/plain")->status, 405);

  EXPECT_EQ(host_->Stop(SIGTERM, 30s), std::optional<int>(0));
}

// httplib would compress with brotli at its slowest setting whatever a browser accepts
// compressed: seconds for a long pull list on a connection that never leaves the machine.
TEST_F(DevHostTest, AnswersAndFilesAreSentUncompressedToABrowserThatAcceptsCompression) {
  httplib::Client client("127.0.0.1", port_);
  client.set_decompress(false);
  const httplib::Headers accepts = {{"Accept-Encoding", "gzip, deflate, br"},
                                    {"X-Tallyglass-Token", token_}};
  auto call = client.Post("/call", accepts,
                          R"({"name":"handler.App.GetSetting","args":["lang"]})" +
                              std::string(100, ' '),
                          "application/json");
  auto page = client.Get("/", accepts);
  auto runtime = client.Get("/__tallyglass/devhost.js", accepts);
  for (const auto* res : {&call, &page, &runtime}) {
    ASSERT_TRUE(*res);
    EXPECT_EQ((*res)->status, 200);
    EXPECT_FALSE((*res)->has_header("Content-Encoding")) << (*res)->get_header_value("Content-Encoding");
    EXPECT_EQ((*res)->get_header_value("Content-Length"), std::to_string((*res)->body.size()));
  }
  EXPECT_EQ(nlohmann::json::parse(call->body)["error"], nullptr);
  EXPECT_NE(page->body.find("<script src=\"/__tallyglass/devhost.js\"></script>"),
            std::string::npos);
}

// Every page the player visits can send a body to 127.0.0.1 without asking first: a refused one
// is answered from its head, a long one by its length, and none of it is read.
TEST_F(DevHostTest, BodiesAreBoundedByRouteAndRefusedUnread) {
  const std::string own = "127.0.0.1:" + std::to_string(port_);
  const std::string file = R"({"info":{"export_app":"a","export_app_version":"1",)"
                           R"("export_timestamp":1,"version":"v1.0"},"gfl2":[]})";
  const std::string importCall =
      nlohmann::json{{"name", "handler.App.PreviewImport"}, {"args", {file}}}.dump();
  struct Case {
    std::string what, path;
    std::size_t padding;  // white space after the call's JSON, to make the body long
    std::string body;
    bool token;
    int status;
    std::string error;  // the reply's error, when 200 or 400
  };
  const std::string version = R"({"name":"handler.App.GetVersion","args":[]})";
  for (const Case& c : std::vector<Case>{
           {"a call of nearly 1 MiB", "/call", (1 << 20) - 100, version, true, 200, ""},
           {"a call over 1 MiB", "/call", 1 << 20, version, true, 413, ""},
           // The length is judged first, on the head; either way nothing of the body is read.
           {"100 MB without the token", "/call", 100'000'000, version, false, 413, ""},
           {"nearly 1 MiB without the token", "/call", (1 << 20) - 100, version, false, 403, ""},
           {"100 MB with the token", "/call", 100'000'000, version, true, 413, ""},
           {"an import of 2 MB", "/import", 2'000'000, importCall, true, 200, ""},
           {"an import beyond its limit", "/import", 120'000'000, importCall, true, 413, ""},
           {"an import's call on the call route", "/call", 0, importCall, true, 400,
            "the import's calls go to /import"},
           {"another call on the import's route", "/import", 0, version, true, 400,
            "only the import's calls go to /import"},
       }) {
    // Sent by hand: the length is declared and the head sent, then the body unless the answer
    // is due without it. A server that waited for it would leave the read to time out.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::size_t length = c.body.size() + c.padding;
    std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: " + own +
                       "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) +
                       "\r\n" + (c.token ? "X-Tallyglass-Token: " + token_ + "\r\n" : "") + "\r\n";
    std::atomic<bool> answered{false};
    std::string reply;
    std::thread reader([&] {
      char buf[65536];
      for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
        answered = true;
      }
    });
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    ::send(fd, c.body.data(), c.body.size(), MSG_NOSIGNAL);
    // A body refused from its head is answered without it: nothing more is sent, and the
    // answer still comes.
    const bool unread = c.status != 200 && c.status != 400;
    const std::string spaces(1 << 16, ' ');
    std::size_t sent = 0;
    while (!unread && sent < c.padding && !answered) {
      ssize_t n =
          ::send(fd, spaces.data(), std::min(spaces.size(), c.padding - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Read to the end: a refused body ends its connection, an answered one is closed here.
    if (c.status == 200) {
      for (int i = 0; i < 600 && reply.find("\r\n\r\n{") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
      }
      ::shutdown(fd, SHUT_WR);
    }
    reader.join();
    ::close(fd);
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 " + std::to_string(c.status)))
        << c.what << ": " << reply.substr(0, 200);
    if (unread) continue;
    auto json = nlohmann::json::parse(reply.substr(reply.find("\r\n\r\n") + 4));
    if (c.error.empty()) {
      EXPECT_TRUE(json["error"].is_null()) << c.what << ": " << json;
    } else {
      EXPECT_EQ(json["error"], c.error) << c.what;
    }
  }
}

// Event streams have workers of their own: open ones do not keep a call waiting, a stream beyond
// their bound is refused, and a stream whose page went away frees its worker at once.
TEST_F(DevHostTest, EventStreamsCannotStarveCallsAndFreeTheirWorkersWhenClosed) {
  const std::string request = "GET /events?token=" + token_ + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port_) + "\r\n\r\n";
  auto open = [&] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return std::pair{fd, std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0)};
  };
  constexpr int kStreams = 16;  // the server's bound
  for (int round = 0; round < 2; ++round) {
    std::vector<int> streams;
    for (int i = 0; i < kStreams; ++i) {
      auto [fd, answer] = open();
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << round << '/' << i << ": " << answer;
      streams.push_back(fd);
    }
    auto [extra, refused] = open();
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
    ::close(extra);
    auto call = Call(R"({"name":"handler.App.GetVersion","args":[]})",
                     {{"X-Tallyglass-Token", token_}});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 200);
    for (int fd : streams) ::close(fd);
    // The next round opens as many again at once after a moment.
    std::this_thread::sleep_for(300ms);
  }
}

TEST_F(DevHostTest, OnlyItsOwnPageGetsIn) {
  testing::ExpectOnlyItsOwnPageGetsIn(port_, token_);
  // The page's Close reaches the dev host, which has no quit: it says so and keeps serving.
  httplib::Client client("127.0.0.1", port_);
  EXPECT_EQ(client.Post("/quit", {{"X-Tallyglass-Token", token_}}, "", "text/plain")->status, 200);
  EXPECT_EQ(client.Get("/")->status, 200);
}

TEST_F(DevHostTest, InterruptEndsItWithStatusZero) {
  EXPECT_EQ(host_->Stop(SIGINT, 30s), std::optional<int>(0));
}

// UpdateTo in the dev host would put the window program in place of tallyglass-devhost and start
// it. It is refused, and no release is even asked for.
class DevHostUpdate : public DevHostTest {
 protected:
  Environment Env() override {
    (*releases_).Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
      ++asked_;
      res.status = 404;
    });
    return {{"TALLYGLASS_DOWNLOAD_BASE_URL", releases_.Url()},
            {"TALLYGLASS_VERSION_BASE_URL", releases_.Url()}};
  }

  testing::LocalServer releases_;
  std::atomic<int> asked_ = 0;
};

TEST_F(DevHostUpdate, UpdateToIsNotAvailable) {
  auto res = Call(R"({"name":"handler.App.UpdateTo","args":["v0.5.5"]})",
                  {{"X-Tallyglass-Token", token_}});
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  auto reply = nlohmann::json::parse(res->body);
  EXPECT_EQ(reply["error"], "updates are not available here");
  EXPECT_EQ(reply["errorId"], "updates");
  EXPECT_TRUE(reply["result"].is_null());
  // Arguments are still checked as for any method.
  res = Call(R"({"name":"handler.App.UpdateTo","args":[]})", {{"X-Tallyglass-Token", token_}});
  ASSERT_TRUE(res);
  EXPECT_TRUE(nlohmann::json::parse(res->body)["error"].get<std::string>().starts_with(
      "error parsing arguments: "));
  EXPECT_EQ(asked_, 0);
  EXPECT_TRUE(host_->Running());
  EXPECT_EQ(host_->Stop(SIGTERM, 30s), std::optional<int>(0));
}

// Quitting while a synchronisation waits on a record service that stalls: the dev host ends at
// once with status 0, nothing is torn down under the running call, and the database is whole.
class DevHostQuit : public DevHostTest {
 protected:
  static constexpr const char* kAccessToken = "quit-token";

  Environment Env() override {
    const auto gameDir = dir_ / "Game/GF2_Data";
    GachaTypeListData types;
    for (std::int64_t type : {1, 3}) types.add_units()->set_id(type);
    gamedata::WriteTable(gameDir / "LocalCache/Data", "", types);
    EXPECT_GT(service_.Start(), 0);
    service_.SetHistory(1, fake::GeneratePulls(30, 1));
    service_.SetHistory(3, fake::GeneratePulls(30, 3));
    fake::Fault stall;
    stall.kind = fake::FaultKind::Stall;
    stall.pool_type = 3;
    stall.page = 2;
    stall.stall = 120s;  // longer than the client's own stall rule
    service_.SetFault(stall);
    testing::WriteFile(profile_ / std::string(service::GameLogPath(service::GameClient::CN)),
                       testing::CnPlayerLog(gameDir.string(), service_.Url(), kAccessToken, 1001));
    Environment env = {{"USERPROFILE", profile_.path().string()}};
    SanitizerReportsTo(env, dir_.path());
    return env;
  }

  bool Stalled() {
    for (const auto& r : service_.Requests()) {
      if (r.pool_type == 3 && r.page == 2) return true;
    }
    return false;
  }

  fake::FakeRecordService service_{kAccessToken};
  TempDir profile_;
};

TEST_F(DevHostQuit, WhileASyncStallsEndsAtOnceWithTheDatabaseWhole) {
  auto sync = std::async(std::launch::async, [this] {
    return Call(R"({"name":"handler.App.SyncRecordsCN","args":[]})",
                {{"X-Tallyglass-Token", token_}});
  });
  ASSERT_TRUE(Eventually([&] { return Stalled(); }, 60s)) << host_->output();

  EXPECT_EQ(host_->Stop(SIGTERM, 10s), std::optional<int>(0)) << host_->output();
  sync.wait();
  EXPECT_EQ(SanitizerReports(dir_.path()), std::vector<std::string>{});
  // The synchronisation stopped at its stalled request; it was not cut off by the end.
  for (const auto& line : testing::ReadLines(dir_ / "Tallyglass.log")) {
    EXPECT_EQ(line.find("calls still run"), std::string::npos) << line;
  }

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ / "Tallyglass.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  std::string check;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
      },
      &check, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(check, "ok");
}

// The page's events over the dev host: GET /events with the run's token (header or ?token=) is a
// stream of Server-Sent Events that carries a synchronisation's progress live, and CancelSync
// stops it.
class DevHostEvents : public DevHostQuit {
 protected:
  // Everything one stream brought, read on a thread of its own until stopped.
  struct Stream {
    httplib::Client client;
    std::mutex mu;
    std::string text;  // guarded by mu
    int status = 0;    // guarded by mu
    std::string type;  // guarded by mu
    std::thread reader;

    Stream(int port, const std::string& target, const httplib::Headers& headers)
        : client("127.0.0.1", port) {
      reader = std::thread([this, target, headers] {
        client.Get(
            target, headers,
            [this](const httplib::Response& res) {
              std::lock_guard lock(mu);
              status = res.status;
              type = res.get_header_value("Content-Type");
              return true;
            },
            [this](const char* data, size_t n) {
              std::lock_guard lock(mu);
              text.append(data, n);
              return true;
            });
      });
    }
    ~Stream() {
      client.stop();
      reader.join();
    }
    std::string Text() {
      std::lock_guard lock(mu);
      return text;
    }
    int Status() {
      std::lock_guard lock(mu);
      return status;
    }
    // The messages so far, each {"name": ..., "data": ...}.
    std::vector<nlohmann::json> Messages() {
      std::vector<nlohmann::json> out;
      std::string all = Text();
      for (size_t at = 0, end; (end = all.find("\n\n", at)) != std::string::npos; at = end + 2) {
        std::string message = all.substr(at, end - at);
        if (message.starts_with(":")) continue;  // a comment
        EXPECT_TRUE(message.starts_with("data: {")) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        out.push_back(nlohmann::json::parse(message.substr(6)));
      }
      return out;
    }
    bool Has(const nlohmann::json& message) {
      for (const auto& m : Messages()) {
        if (m == message) return true;
      }
      return false;
    }
  };
};

TEST_F(DevHostEvents, StreamNeedsTheTokenAndCarriesProgressUntilCancelled) {
  httplib::Client plain("127.0.0.1", port_);
  EXPECT_EQ(plain.Get("/events")->status, 403);
  EXPECT_EQ(plain.Get("/events?token=" + token_ + "0")->status, 403);
  EXPECT_EQ(plain.Get("/events", {{"X-Tallyglass-Token", "x" + token_}})->status, 403);
  {
    Stream byHeader(port_, "/events", {{"X-Tallyglass-Token", token_}});
    ASSERT_TRUE(Eventually([&] { return byHeader.Status() != 0; }, 30s));
    EXPECT_EQ(byHeader.Status(), 200);
  }

  Stream events(port_, "/events?token=" + token_, {});
  // Subscribed once the answer's headers are here.
  ASSERT_TRUE(Eventually([&] { return events.Status() != 0; }, 30s));
  ASSERT_EQ(events.Status(), 200);
  {
    std::lock_guard lock(events.mu);
    EXPECT_TRUE(events.type.starts_with("text/event-stream")) << events.type;
  }
  auto sync = std::async(std::launch::async, [this] {
    return Call(R"({"name":"handler.App.SyncRecordsCN","args":[]})",
                {{"X-Tallyglass-Token", token_}});
  });
  ASSERT_TRUE(Eventually([&] { return Stalled(); }, 60s)) << host_->output();
  // While the second page of pool type 3 stalls: the last page of pool type 1, the first of 3,
  // and pool type 1 stored.
  using nlohmann::json;
  const json lastOf1 = {
      {"name", "sync.progress"},
      {"data", {{"Server", "cn"}, {"PoolType", 1}, {"Page", 3}, {"Fetched", 30}}}};
  const json firstOf3 = {
      {"name", "sync.progress"},
      {"data", {{"Server", "cn"}, {"PoolType", 3}, {"Page", 1}, {"Fetched", 10}}}};
  const json stored1 = {{"name", "sync.stored"},
                        {"data", {{"Server", "cn"}, {"PoolType", 1}, {"Count", 30}}}};
  ASSERT_TRUE(Eventually(
      [&] { return events.Has(lastOf1) && events.Has(firstOf3) && events.Has(stored1); }, 30s))
      << events.Text();

  auto cancel =
      Call(R"({"name":"handler.App.CancelSync","args":[]})", {{"X-Tallyglass-Token", token_}});
  ASSERT_TRUE(cancel);
  EXPECT_EQ(nlohmann::json::parse(cancel->body), json({{"result", nullptr}, {"error", nullptr}}));
  auto answer = sync.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(nlohmann::json::parse(answer->body)["error"], "Synchronisation cancelled");
  EXPECT_EQ(nlohmann::json::parse(answer->body)["errorId"], "cancelled");

  // In order: pages of 1, then of 3.
  std::vector<std::pair<int, int>> pages;
  for (const auto& m : events.Messages()) {
    if (m["name"] == "sync.progress") pages.emplace_back(m["data"]["PoolType"], m["data"]["Page"]);
  }
  EXPECT_TRUE(std::ranges::is_sorted(pages)) << events.Text();
  EXPECT_EQ(pages.back(), std::make_pair(3, 1));
  EXPECT_TRUE(host_->Running());
}

// `tallyglass | head -c0`: standard output is closed from the start. A start failure writes its
// panic line there as well, before any library the program uses has set SIGPIPE aside, and must
// still end with the panic status rather than by the signal. (A database that cannot be opened no
// longer ends either program: the page says what is wrong. What still ends them is the window
// program without a display, and the dev host on a port another socket holds.)
TEST(ClosedStandardOutput, StartFailureEndsWithThePanicStatus) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string takenPort = std::to_string(ntohs(address.sin_port));

  struct Case {
    std::vector<std::string> argv;
    std::map<std::string, std::optional<std::string>> env;
  };
  const Case cases[] = {
      {{TALLYGLASS_BINARY}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}},
      {{TALLYGLASS_DEVHOST_BINARY, "--port", takenPort}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.front());
    TempDir dir;
    ChildProcess child(c.argv, dir.path(), c.env, ChildProcess::Output::Closed);
    EXPECT_EQ(child.Stop(0, 60s), std::optional<int>(2));
    auto lines = testing::ReadLines(dir / "Tallyglass.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(nlohmann::json::parse(lines.back())["level"], "panic");
  }
  ::close(holder);
}

}  // namespace
}  // namespace tallyglass
