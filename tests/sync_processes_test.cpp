// Two programs on one database: the window and the dev host, or two windows, each synchronising
// the same account at the same moment. Real processes (two dev hosts) share the file; each pull
// must be stored once and the account must have one user row.
#include <httplib.h>

#include <future>
#include <set>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/records.h"
#include "db/users.h"
#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "proto/GachaTypeListData.pb.h"
#include "service/acquisition/discovery.h"
#include "support/child_process.h"
#include "support/game_log.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;

struct DevHost {
  std::unique_ptr<ChildProcess> process;
  int port = 0;
  std::string token;

  DevHost(const std::filesystem::path& cwd, const std::filesystem::path& profile) {
    process = std::make_unique<ChildProcess>(
        std::vector<std::string>{TALLYGLASS_DEVHOST_BINARY}, cwd,
        std::map<std::string, std::optional<std::string>>{{"USERPROFILE", profile.string()}});
    auto line = process->WaitForLine("listening on ", 60s);
    if (!line) return;
    const std::string prefix = "listening on http://127.0.0.1:";
    size_t slash = line->find("/?token=");
    port = std::stoi(line->substr(prefix.size(), slash - prefix.size()));
    token = line->substr(slash + 8);
  }

  nlohmann::json Call(const std::string& name) const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120s);
    auto res = client.Post("/call", {{"X-Tallyglass-Token", token}},
                           nlohmann::json{{"name", name}, {"args", nlohmann::json::array()}}.dump(),
                           "application/json");
    if (!res) return {{"error", "no answer: " + httplib::to_string(res.error())}};
    return nlohmann::json::parse(res->body);
  }
};

TEST(SyncProcesses, TwoProgramsSyncingOneAccountAtOnceStoreEachPullOnce) {
  const std::string accessToken = "two-process-token";
  TempDir work, profile;
  const auto gameData = work / "Games/GF2/GF2_Data";
  GachaTypeListData types;
  for (std::int64_t t : {1, 3}) types.add_units()->set_id(t);
  gamedata::WriteTable((gameData / "LocalCache/Data").string(), "", types);

  fake::FakeRecordService service(accessToken, 10);
  ASSERT_GT(service.Start(), 0);
  service.SetHistory(1, fake::GeneratePulls(60, 21));
  service.SetHistory(3, fake::GeneratePulls(25, 23, 1710000000, 3001));
  // Every first page is held back a little, so both programs read the empty store, fetch, and
  // come to store their batches at about the same time.
  fake::Fault slow;
  slow.kind = fake::FaultKind::Stall;
  slow.page = 1;
  slow.stall = 400ms;
  service.SetFault(slow);
  testing::WriteFile(profile / std::string(service::GameLogPath(service::GameClient::CN)),
                     testing::CnPlayerLog(gameData.string(), service.Url(), accessToken, 424242));

  DevHost a(work.path(), profile.path());
  DevHost b(work.path(), profile.path());
  ASSERT_GT(a.port, 0) << a.process->output();
  ASSERT_GT(b.port, 0) << b.process->output();

  auto ra = std::async(std::launch::async, [&] { return a.Call("handler.App.SyncRecordsCN"); });
  auto rb = std::async(std::launch::async, [&] { return b.Call("handler.App.SyncRecordsCN"); });
  const auto replyA = ra.get();
  const auto replyB = rb.get();
  ASSERT_TRUE(replyA["error"].is_null()) << replyA;
  ASSERT_TRUE(replyB["error"].is_null()) << replyB;

  // Between them the two answers report each pool type's pulls once.
  std::map<std::int64_t, std::int64_t> reported;
  for (const auto* reply : {&replyA, &replyB}) {
    const auto& diffs = (*reply)["result"]["DiffList"];
    if (diffs.is_null()) continue;
    for (const auto& d : diffs) reported[d["PoolType"].get<std::int64_t>()] += d["Count"].get<std::int64_t>();
  }
  EXPECT_EQ(reported, (std::map<std::int64_t, std::int64_t>{{1, 60}, {3, 25}}));

  auto db = db::Database::Open((work / "Tallyglass.db").string());
  ASSERT_TRUE(db) << db.error().text;
  auto users = db::ListUsers(**db);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 1u);
  for (auto [type, count] : {std::pair<std::int64_t, size_t>{1, 60}, {3, 25}}) {
    SCOPED_TRACE(type);
    auto stored = db::ListRecords(**db, (*users)[0].Id, type);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), count);
    std::set<std::tuple<std::uint64_t, std::int64_t>> distinct;
    for (const auto& r : *stored) distinct.insert({r.Id, r.ItemId});
    EXPECT_EQ(distinct.size(), stored->size()) << "a pull stored twice";
  }

  // Both programs go on working: the next synchronisation finds nothing new.
  service.ClearFault();
  auto again = a.Call("handler.App.SyncRecordsCN");
  ASSERT_TRUE(again["error"].is_null()) << again;
  EXPECT_TRUE(again["result"]["DiffList"].is_null()) << again;
}

}  // namespace
}  // namespace tallyglass
