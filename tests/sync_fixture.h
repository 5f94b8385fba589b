// The fixture of the synchronisation's tests: a store in a temporary folder, a fake record
// service on loopback, and the game's pool type table of one account.
#pragma once

#include "service/acquisition/sync.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "db/records.h"
#include "db/users.h"
#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "handler/app.h"
#include "platform/path.h"
#include "proto/GachaTypeListData.pb.h"
#include "service/history/import.h"
#include "service/history/merge.h"
#include "support/captured_log.h"
#include "support/db_fixture.h"
#include "support/game_log.h"
#include "support/scoped_env.h"

namespace tallyglass::model {
// Readable records in failure messages.
inline void PrintTo(const Record& r, std::ostream* os) {
  *os << "{Id " << r.Id << ", user " << r.UserId << ", type " << r.PoolType << ", pool " << r.PoolId
      << ", item " << r.ItemId << ", time " << r.Timestamp << "}";
}
}  // namespace tallyglass::model

namespace tallyglass::service {

using fake::Fault;
using fake::FaultKind;
using fake::Pull;
using nlohmann::ordered_json;

inline const std::string kToken = "tok-secret-9f3a";
constexpr std::uint64_t kUid = 1001;

using testing::CapturedLog;

inline std::vector<std::string> Keys(const ordered_json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

class SyncTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_GT(service_.Start(), 0);
    dataDir_ = (dir_ / "GF2_Data/LocalCache/Data").string();
    WriteTypes({1, 3, 4});
    info_ = GameUserInfo{kUid, "cn", dataDir_, kToken, service_.Url()};
  }

  void WriteTypes(const std::vector<std::int64_t>& types) {
    GachaTypeListData table;
    for (auto t : types) table.add_units()->set_id(t);
    gamedata::WriteTable(dataDir_, "", table);
  }

  // Retries wait for nothing here, so a fault that strikes every try fails at once; the waits
  // asked for are kept in waits_.
  Result<SyncResult> Sync(const request::ClientOptions& options = {},
                          const SyncProgress& progress = {}) {
    return SyncRecords(*db_, info_, options, limits_, progress);
  }

  std::int64_t UserId() {
    auto u = db::FindUser(*db_, info_.Uid, info_.GameServer);
    EXPECT_TRUE(u && *u);
    return u && *u ? (*u)->Id : 0;
  }

  std::vector<model::Record> Stored(std::int64_t type) {
    auto r = db::ListRecords(*db_, UserId(), type);
    EXPECT_TRUE(r) << r.error().text;
    return r ? *r : std::vector<model::Record>{};
  }

  // What the store should hold for a history given newest first: oldest first, Ids by second.
  std::vector<model::Record> Expected(std::int64_t type, const std::vector<Pull>& newestFirst) {
    std::vector<model::Record> out;
    std::int64_t prev = 0, seq = 0;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
      seq = it->time == prev ? seq + 1 : 0;
      prev = it->time;
      out.push_back(model::Record{static_cast<std::uint64_t>(it->time) * 1000 + seq, UserId(), type,
                                  it->pool_id, it->item, it->time});
    }
    return out;
  }

  size_t RequestsFor(std::int64_t type) {
    size_t n = 0;
    for (const auto& r : service_.Requests()) n += r.pool_type == type;
    return n;
  }

  fake::FakeRecordService service_{kToken, 10};
  std::string dataDir_;
  GameUserInfo info_;
  std::vector<std::chrono::milliseconds> waits_;
  SyncLimits limits_{.retry = {.wait = [this](std::chrono::milliseconds wait,
                                              const std::stop_token& stop) {
                       waits_.push_back(wait);
                       return !stop.stop_requested();
                     }}};
};

}  // namespace tallyglass::service
