#include "request/http_client.h"

#include <gtest/gtest.h>

#include "fake_record_service.h"
#include "request/gacha_record_list.h"
#include "request/system_proxy.h"
#include "support/forward_proxy.h"
#include "support/scoped_env.h"

namespace tallyglass::request {
namespace {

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
      {"ProxyEnable missing",
       FixedProxySource({{"ProxyServer", RegistryValue::Text("h:1")}}),
       {},
       notFound},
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

}  // namespace
}  // namespace tallyglass::request
