#include "request/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "proto/GachaTypeListData.pb.h"
#include "request/gacha_record_list.h"
#include "request/system_proxy.h"
#include "service/acquisition/sync.h"
#include "support/captured_log.h"
#include "support/db_fixture.h"
#include "support/forward_proxy.h"
#include "support/local_server.h"
#include "support/scoped_env.h"

namespace tallyglass::request {
namespace {

using namespace std::chrono_literals;
using platform::FixedProxySource;
using platform::RegistryValue;
using platform::ValueType;

TEST(SystemProxy, RegistrySemantics) {
  const std::string notFound(platform::kValueNotFound);
  struct Case {
    const char* name;
    FixedProxySource source;
    std::optional<std::string> proxy;
    std::string error;  // substring; empty: no error
  } cases[] = {
      {"key can't be opened",
       FixedProxySource::Unopenable("Access is denied."),
       {},
       "Access is denied."},
      // A fresh profile has no ProxyEnable: no proxy, not a failure.
      {"ProxyEnable missing", FixedProxySource({{"ProxyServer", RegistryValue::Text("h:1")}}),
       std::nullopt, ""},
      {"ProxyEnable stored as text",
       FixedProxySource({{"ProxyEnable", RegistryValue::Text("1")}}),
       {},
       "unexpected key value type"},
      {"enabled, ProxyServer missing",
       FixedProxySource({{"ProxyEnable", RegistryValue::Number(1)}}),
       {},
       notFound},
      {"enabled, ProxyServer a number",
       FixedProxySource({{"ProxyEnable", RegistryValue::Number(1)},
                         {"ProxyServer", RegistryValue::Number(8080)}}),
       {},
       "unexpected key value type"},
      {"disabled",
       FixedProxySource({{"ProxyEnable", RegistryValue::Number(0)},
                         {"ProxyServer", RegistryValue::Text("h:1")}}),
       std::nullopt, ""},
      {"2 is not 1",
       FixedProxySource({{"ProxyEnable", RegistryValue::Number(2)},
                         {"ProxyServer", RegistryValue::Text("h:1")}}),
       std::nullopt, ""},
      {"disabled needs no ProxyServer",
       FixedProxySource({{"ProxyEnable", RegistryValue::Number(0)}}), std::nullopt, ""},
      {"enabled, empty server",
       FixedProxySource(
           {{"ProxyEnable", RegistryValue::Number(1)}, {"ProxyServer", RegistryValue::Text("")}}),
       std::nullopt, ""},
      {"enabled",
       FixedProxySource({{"ProxyEnable", RegistryValue::Number(1)},
                         {"ProxyServer", RegistryValue::Text("127.0.0.1:8080")}}),
       "http://127.0.0.1:8080", ""},
      {"64-bit number, expandable text taken unexpanded",
       FixedProxySource(
           {{"ProxyEnable", RegistryValue::Number(1, ValueType::Qword)},
            {"ProxyServer", RegistryValue::Text("proxy.lan:3128", ValueType::ExpandString)}}),
       "http://proxy.lan:3128", ""},
      {"not a URL behind http://",
       FixedProxySource({{"ProxyEnable", RegistryValue::Number(1)},
                         {"ProxyServer", RegistryValue::Text("bad host:1")}}),
       {},
       "parse \"http://bad host:1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = getSystemProxy(c.source);
    auto client = NewHttpClient(ClientOptions{&c.source});
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().text.find(c.error), std::string::npos) << got.error().text;
      ASSERT_FALSE(client);
      EXPECT_EQ(client.error().text, got.error().text);
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, c.proxy);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->proxy(), c.proxy);
  }
  auto onLinux = getSystemProxy(platform::SystemProxySource());
  ASSERT_TRUE(onLinux);
  EXPECT_EQ(*onLinux, std::nullopt);
}

// A proxy address with a user name and password that isn't a URL: the parse error quotes it, and
// a synchronisation logs that error. Neither may show the credentials.
class ProxyCredentials : public testing::DbTest {};

TEST_F(ProxyCredentials, NeverReachAnErrorTextOrTheLog) {
  const std::vector<std::string> secrets = {"alice", "s3cret pass"};
  for (const std::string text :
       {"alice:s3cret pass@proxy.lan:8080", "http=alice:s3cret pass@proxy.lan:8080;https=x:1",
        "alice:s3cret pass@proxy@lan:8080"}) {
    SCOPED_TRACE(text);
    FixedProxySource source(
        {{"ProxyEnable", RegistryValue::Number(1)}, {"ProxyServer", RegistryValue::Text(text)}});
    auto proxy = getSystemProxy(source);
    ASSERT_FALSE(proxy);
    EXPECT_TRUE(proxy.error().text.starts_with("parse \"http://***@")) << proxy.error().text;
    for (const auto& secret : secrets) {
      EXPECT_EQ(proxy.error().text.find(secret), std::string::npos) << proxy.error().text;
    }
  }

  const std::string dataDir = (dir_ / "GF2_Data/LocalCache/Data").string();
  GachaTypeListData types;
  types.add_units()->set_id(1);
  gamedata::WriteTable(dataDir, "", types);
  FixedProxySource source(
      {{"ProxyEnable", RegistryValue::Number(1)},
       {"ProxyServer", RegistryValue::Text("alice:s3cret pass@proxy.lan:8080")}});
  ClientOptions options;
  options.proxy_source = &source;
  testing::CapturedLog log;
  auto sync = service::SyncRecords(
      *db_, service::GameUserInfo{1001, "cn", dataDir, "tok", "http://127.0.0.1:1/list"}, options);
  auto lines = log.Lines();
  ASSERT_FALSE(sync);
  ASSERT_FALSE(lines.empty()) << "the failure was not logged";
  for (const auto& line : lines) {
    for (const auto& secret : secrets) {
      EXPECT_EQ(line.dump().find(secret), std::string::npos) << line.dump();
    }
  }
}

class ProxyRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Unset("http_proxy")
        .Unset("HTTP_PROXY")
        .Unset("all_proxy")
        .Unset("ALL_PROXY")
        .Unset("no_proxy")
        .Unset("NO_PROXY");
    ASSERT_GT(service_.Start(), 0);
    service_.SetHistory(1, fake::GeneratePulls(5, 1));
  }
  Result<GachaRecordListData> Fetch(const platform::ProxySource& source) {
    ClientOptions options;
    options.proxy_source = &source;
    return FetchGachaRecordList(service_.Url(), "tok", "", 1, options);
  }
  FixedProxySource Enabled() const {
    return FixedProxySource({{"ProxyEnable", RegistryValue::Number(1)},
                             {"ProxyServer", RegistryValue::Text(proxy_.HostPort())}});
  }

  testing::ScopedEnv env_;
  fake::FakeRecordService service_{"tok"};
  testing::ForwardProxy proxy_;
};

TEST_F(ProxyRoute, SettingTakesEffectFromTheNextRequest) {
  FixedProxySource off({{"ProxyEnable", RegistryValue::Number(0)}});
  ASSERT_TRUE(Fetch(off));
  EXPECT_TRUE(proxy_.Targets().empty());

  auto page = Fetch(Enabled());
  ASSERT_TRUE(page) << page.error().text;
  EXPECT_EQ(page->RecordList.size(), 5u);
  EXPECT_EQ(proxy_.Targets(), std::vector<std::string>{service_.Url()});
  EXPECT_EQ(service_.Requests().size(), 2u);
}

TEST_F(ProxyRoute, SystemProxyIgnoresNoProxy) {
  env_.Set("no_proxy", "*").Set("NO_PROXY", "*");
  ASSERT_TRUE(Fetch(Enabled()));
  EXPECT_EQ(proxy_.Targets().size(), 1u);
}

TEST_F(ProxyRoute, WithoutSystemProxyTheEnvironmentApplies) {
  env_.Set("http_proxy", "http://" + proxy_.HostPort());
  ASSERT_TRUE(Fetch(platform::SystemProxySource()));
  EXPECT_EQ(proxy_.Targets().size(), 1u);
}

TEST(HttpClient, TransportLimits) {
  fake::FakeRecordService service("tok");
  ASSERT_GT(service.Start(), 0);
  service.SetHistory(1, fake::GeneratePulls(10, 1));

  ClientOptions small;
  small.max_body = 100;
  auto tooLong = FetchGachaRecordList(service.Url(), "tok", "", 1, small);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().text, "response body exceeds 100 bytes");

  fake::Fault stall;
  stall.kind = fake::FaultKind::Stall;
  stall.stall = std::chrono::milliseconds(10'000);
  service.SetFault(stall);
  ClientOptions impatient;
  impatient.stall_timeout = std::chrono::seconds(1);
  auto stalled = FetchGachaRecordList(service.Url(), "tok", "", 1, impatient);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().text, "no data received for 1 seconds");

  // Only http and https: an address from the log may not read local files.
  auto client = NewHttpClient();
  ASSERT_TRUE(client);
  auto file = client->Do("GET", "file:///etc/hostname", {}, {});
  ASSERT_FALSE(file);

  auto refused = FetchGachaRecordList("http://127.0.0.1:1/x", "tok", "", 1);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("127.0.0.1"), std::string::npos) << refused.error().text;
}

// A server that sends its body one byte every 100 ms: never stalled, yet slow without end.
class Trickle : public ::testing::Test {
 protected:
  void SetUp() override {
    (*server_).Get("/trickle", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      int bytes = std::stoi(req.get_param_value("bytes"));
      res.set_chunked_content_provider("text/plain",
                                       [bytes, sent = 0](size_t, httplib::DataSink& sink) mutable {
                                         if (sent == bytes) {
                                           sink.done();
                                           return true;
                                         }
                                         std::this_thread::sleep_for(100ms);
                                         ++sent;
                                         return sink.write("x", 1);
                                       });
    });
  }

  Result<HttpResponse> Get(int bytes, const ClientOptions& options) {
    auto client = NewHttpClient(options);
    if (!client) return Fail(client.error());
    return client->Do("GET", server_.Url() + "/trickle?bytes=" + std::to_string(bytes), {}, {});
  }

  testing::LocalServer server_;
  std::atomic<int> requests_ = 0;
};

TEST_F(Trickle, WholeRequestDeadlineAndStopEndATransferThatNeverStalls) {
  struct Case {
    const char* name;
    std::chrono::seconds total;
    std::optional<std::chrono::milliseconds> stop_after;  // 0: stopped before it starts
    int bytes;
    std::optional<ErrorKind> fails;  // nullopt: the whole body arrives
  } cases[] = {
      {"past the whole-request limit", 1s, std::nullopt, 100, ErrorKind::Network},
      {"stopped while it runs", 120s, 300ms, 100, ErrorKind::Cancelled},
      {"stopped before it starts", 120s, 0ms, 100, ErrorKind::Cancelled},
      {"no limit (the release download)", 0s, std::nullopt, 12, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests_ = 0;
    std::stop_source stop;
    ClientOptions options;
    options.total_timeout = c.total;
    options.stop = stop.get_token();
    std::jthread stopper;
    if (c.stop_after == 0ms) {
      stop.request_stop();
    } else if (c.stop_after) {
      stopper = std::jthread([&stop, after = *c.stop_after] {
        std::this_thread::sleep_for(after);
        stop.request_stop();
      });
    }
    auto got = Get(c.bytes, options);
    if (!c.fails) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(got->body, std::string(c.bytes, 'x'));
      continue;
    }
    if (got) {
      ADD_FAILURE() << "the whole body arrived";
      continue;
    }
    EXPECT_EQ(got.error().kind, *c.fails) << got.error().text;
    if (c.stop_after == 0ms) EXPECT_EQ(requests_, 0);
  }
}

// A request that starts on https must not be led to plain http, where anyone on the way reads
// and changes it; https to https and http to https redirects still work.
TEST(HttpClient, HttpsStaysOnHttpsThroughRedirects) {
  testing::LocalServer plain;
  testing::LocalServer tls(testing::LocalServer::Scheme::Https);
  std::atomic<int> plainPages = 0;
  (*plain).Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    ++plainPages;
    res.set_content("plain", "text/plain");
  });
  (*plain).Get("/to-https", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(tls.Url() + "/page", 302);
  });
  (*tls).Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  (*tls).Get("/to-http", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.Url() + "/page", 302);
  });
  (*tls).Get("/to-https", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(tls.Url() + "/page", 301);
  });

  ClientOptions options;
  options.ca_file = tls.CaFile();
  struct Case {
    std::string url;
    std::optional<std::string> body;  // nullopt: refused
  } cases[] = {
      {tls.Url() + "/page", "secure"},
      {tls.Url() + "/to-https", "secure"},
      {plain.Url() + "/to-https", "secure"},
      {tls.Url() + "/to-http", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto client = NewHttpClient(options);
    ASSERT_TRUE(client);
    auto got = client->Do("GET", c.url, {}, {});
    if (!c.body) {
      EXPECT_FALSE(got) << got->body;
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->body, *c.body);
  }
  EXPECT_EQ(plainPages, 0);
}

}  // namespace
}  // namespace tallyglass::request
