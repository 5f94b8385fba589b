// Synchronisation from the page: the bound methods, their events and CancelSync.
#include "sync_fixture.h"

namespace tallyglass::service {
namespace {

// The bound methods run discovery from the player's log, then the synchronisation.
TEST_F(SyncTest, BoundMethods) {
  testing::ScopedEnv env;
  testing::TempDir profile;
  env.Set("USERPROFILE", profile.path().string());
  service_.SetHistory(1, fake::GeneratePulls(12, 2));
  testing::WriteFile(
      profile.path() / platform::PathFromUtf8(GameLogPath(GameClient::CN)),
      testing::CnPlayerLog((dir_ / "GF2_Data").string(), service_.Url(), kToken, 1001));
  handler::App app(*db_);
  handler::Registry registry;
  app.Bind(registry);

  auto cn = registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  ASSERT_FALSE(cn.error) << *cn.error;
  EXPECT_EQ(cn.result.dump(),
            R"({"Server":"cn","Uid":1001,"DiffList":[{"PoolType":1,"Count":12}]})");
  EXPECT_EQ(Stored(1).size(), 12u);

  CapturedLog log;
  auto os = registry.Call("handler.App.SyncRecordsOS", handler::Json::array());
  auto lines = log.Lines();
  ASSERT_TRUE(os.error);
  EXPECT_EQ(*os.error, "Failed to extract game user information");
  EXPECT_TRUE(os.result.is_null());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["error"], "Failed to read game log file(Oversea)");
}

// The page's side: progress events through the application object, and CancelSync.
class RecordedEvents : public handler::EventSink {
 public:
  void Emit(std::string_view name, const handler::Json& data) override {
    std::lock_guard lock(mu_);
    events_.push_back(handler::EventMessage(name, data));
  }
  std::vector<handler::Json> Named(const std::string& name) {
    std::lock_guard lock(mu_);
    std::vector<handler::Json> out;
    for (const auto& e : events_) {
      if (e["name"] == name) out.push_back(e["data"]);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<handler::Json> events_;
};

TEST_F(SyncTest, BoundSyncReportsEventsAndCancelSyncStopsIt) {
  testing::ScopedEnv env;
  testing::TempDir profile;
  env.Set("USERPROFILE", profile.path().string());
  testing::WriteFile(
      profile.path() / platform::PathFromUtf8(GameLogPath(GameClient::CN)),
      testing::CnPlayerLog((dir_ / "GF2_Data").string(), service_.Url(), kToken, kUid));
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  service_.SetHistory(4, fake::GeneratePulls(7, 4, 1710000000, 4001));
  handler::App app(*db_);
  handler::Registry registry;
  app.Bind(registry);
  RecordedEvents events;
  app.outlets().SetEventSink(&events);
  // One retry on the way, as the service asks: one second.
  Fault busy;
  busy.kind = FaultKind::Raw;
  busy.pool_type = 4;
  busy.status = 503;
  busy.retry_after = "1";
  busy.times = 1;
  service_.SetFault(busy);

  auto first = registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  ASSERT_FALSE(first.error) << *first.error;
  // Pages may be thinned out, but each pool type's last report arrives, in pool-type order.
  auto progress = events.Named("sync.progress");
  ASSERT_FALSE(progress.empty());
  std::map<std::int64_t, handler::Json> last;
  std::vector<std::int64_t> order;
  for (const auto& p : progress) {
    std::int64_t type = p["PoolType"];
    if (order.empty() || order.back() != type) order.push_back(type);
    last[type] = p;
  }
  EXPECT_EQ(order, (std::vector<std::int64_t>{1, 3, 4}));
  EXPECT_EQ(last[1].dump(), R"({"Server":"cn","PoolType":1,"Page":3,"Fetched":25})");
  EXPECT_EQ(last[3].dump(), R"({"Server":"cn","PoolType":3,"Page":1,"Fetched":0})");
  EXPECT_EQ(last[4].dump(), R"({"Server":"cn","PoolType":4,"Page":1,"Fetched":7})");
  auto stored = events.Named("sync.stored");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].dump(), R"({"Server":"cn","PoolType":1,"Count":25})");
  EXPECT_EQ(stored[1].dump(), R"({"Server":"cn","PoolType":4,"Count":7})");
  auto retries = events.Named("sync.retry");
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_EQ(retries[0].dump(),
            R"({"Server":"cn","PoolType":4,"Page":1,"Attempt":1,"Seconds":1})");

  // Two new pulls of type 1, then type 4's first page stalls until CancelSync.
  service_.AddNewPulls(1, {Pull{1, 5, 1800000001}, Pull{1, 6, 1800000000}});
  Fault stall;
  stall.kind = FaultKind::Stall;
  stall.pool_type = 4;
  stall.stall = std::chrono::seconds(100);
  service_.SetFault(stall);
  service_.ClearRequests();
  events.Clear();
  auto second = std::async(std::launch::async, [&] {
    return registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  });
  for (int i = 0; i < 2000 && RequestsFor(4) < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto cancel = registry.Call("handler.App.CancelSync", handler::Json::array());
  EXPECT_FALSE(cancel.error);
  EXPECT_TRUE(cancel.result.is_null());
  auto cancelled = second.get();
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(*cancelled.error, "Synchronisation cancelled");
  EXPECT_EQ(Stored(1).size(), 27u);
  stored = events.Named("sync.stored");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].dump(), R"({"Server":"cn","PoolType":1,"Count":2})");

  // A cancel with nothing running changes nothing for the next one.
  EXPECT_FALSE(registry.Call("handler.App.CancelSync", handler::Json::array()).error);
  service_.ClearFault();
  auto third = registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  ASSERT_FALSE(third.error) << *third.error;
  EXPECT_EQ(third.result["DiffList"], handler::Json());
  EXPECT_EQ(Stored(4), Expected(4, service_.History(4)));
}

}  // namespace
}  // namespace tallyglass::service
