#include "service/sync.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

#include "db/records.h"
#include "db/users.h"
#include "logger/logger.h"
#include "request/gacha_record_list.h"
#include "service/game_tables.h"

namespace tallyglass::service {
namespace {

// One synchronisation at a time in this process: each one reads the latest stored record before
// it fetches and stores, so two that overlap for one account would both store the same pulls.
std::mutex& syncMutex() {
  static std::mutex mu;
  return mu;
}

// The access token must never reach the log, whatever an underlying error quotes (a service
// message may echo the request).
std::string redact(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SyncDiff& d) {
  j = nlohmann::ordered_json::object();
  j["PoolType"] = d.PoolType;
  j["Count"] = d.Count;
}

void to_json(nlohmann::ordered_json& j, const SyncResult& r) {
  j = nlohmann::ordered_json::object();
  j["Server"] = r.Server;
  j["Uid"] = r.Uid;
  if (r.DiffList.empty()) {
    j["DiffList"] = nullptr;
  } else {
    j["DiffList"] = r.DiffList;
  }
}

std::uint64_t RecordId(std::int64_t timestamp, std::int64_t sequence) {
  char digits[48];
  std::snprintf(digits, sizeof digits, "%" PRId64 "%03" PRId64, timestamp, sequence);
  return std::strtoull(digits, nullptr, 10);
}

Result<SyncResult> SyncRecords(db::Database& db, const GameUserInfo& info,
                               const request::ClientOptions& options) {
  std::lock_guard lock(syncMutex());

  auto fail = [&](const Error& underlying, const char* text) {
    logger::Error().Err(Error(redact(underlying.text, info.GameAccessToken))).Msg();
    return Fail(text);
  };

  SyncResult result{info.GameServer, info.Uid, {}};

  auto found = db::FindUser(db, info.Uid, info.GameServer);
  if (!found) return fail(found.error(), "Failed to query user");
  std::int64_t userId = 0;
  if (*found) {
    model::User user = **found;
    user.Uid = info.Uid;
    user.GameServer = info.GameServer;
    user.GameDataDir = info.GameDataDir;
    if (auto r = db::UpdateUser(db, user); !r) return fail(r.error(), "Failed to update user");
    userId = user.Id;
  } else {
    model::User user{0, info.Uid, info.GameServer, info.GameDataDir, ""};
    auto id = db::InsertUser(db, user);
    if (!id) return fail(id.error(), "Failed to insert user");
    userId = *id;
  }

  // The tables of the directory just discovered: the stored one may be from before a move.
  auto poolTypes = GetGachaPoolTypeList(info.GameDataDir);
  if (!poolTypes) return fail(poolTypes.error(), "Failed to get gacha pool type list");

  // A batch is stored (its commit waits for the disk) while the next pool type's pages are
  // fetched. Batches are still stored, logged and reported one pool type after another, and the
  // first failure in that order is the one answered, so the outcome is the same as storing each
  // batch before fetching on.
  std::future<Result<void>> storing;
  SyncDiff storingDiff;
  auto finishStore = [&]() -> Result<void> {
    if (!storing.valid()) return {};
    if (auto r = storing.get(); !r) return r;
    logger::Info()
        .Str("server", info.GameServer)
        .Uint("uid", info.Uid)
        .Int("poolType", storingDiff.PoolType)
        .Int("count", storingDiff.Count)
        .Msg();
    result.DiffList.push_back(storingDiff);
    return {};
  };
  constexpr const char* kInsertFailed = "Failed to insert incremental record list";

  for (std::int64_t poolType : *poolTypes) {
    // The table may list a pool type again: its stop mark is then the batch still being stored.
    if (storing.valid() && storingDiff.PoolType == poolType) {
      if (auto r = finishStore(); !r) return fail(r.error(), kInsertFailed);
    }
    auto latest = db::LatestRecord(db, userId, poolType);
    if (!latest) {
      if (auto r = finishStore(); !r) return fail(r.error(), kInsertFailed);
      return fail(latest.error(), "Failed to query latest local record");
    }
    // Without a stored record a blank one (time 0, item 0) marks the stop: every page is fetched.
    const model::Record stop = latest->value_or(model::Record{});

    std::vector<model::Record> batch;
    std::string next;
    bool reachedStop = false;
    do {
      auto page = request::FetchGachaRecordList(info.GachaRecordUrl, info.GameAccessToken, next,
                                                poolType, options);
      if (!page) {
        if (auto r = finishStore(); !r) return fail(r.error(), kInsertFailed);
        return fail(page.error(), "Failed to fetch gacha record list");
      }
      for (const auto& entry : page->RecordList) {
        // The pool id is not compared: the same pull may be listed under another banner id.
        if (entry.GachaTimestamp == stop.Timestamp && entry.ItemId == stop.ItemId) {
          reachedStop = true;
          break;
        }
        batch.push_back(
            model::Record{0, userId, poolType, entry.PoolId, entry.ItemId, entry.GachaTimestamp});
      }
      next = std::move(page->Next);
    } while (!reachedStop && !next.empty());

    if (batch.empty()) continue;

    // The service lists newest first; Ids number the pulls oldest first within each second.
    std::reverse(batch.begin(), batch.end());
    std::int64_t prevTime = 0;
    std::int64_t prevSeq = 0;
    for (auto& r : batch) {
      std::int64_t seq = r.Timestamp == prevTime ? prevSeq + 1 : 0;
      r.Id = RecordId(r.Timestamp, seq);
      prevTime = r.Timestamp;
      prevSeq = seq;
    }

    if (auto r = finishStore(); !r) return fail(r.error(), kInsertFailed);
    storingDiff = SyncDiff{poolType, static_cast<std::int64_t>(batch.size())};
    storing = std::async(std::launch::async, [&db, batch = std::move(batch)] {
      return db::InsertRecords(db, batch);
    });
  }
  if (auto r = finishStore(); !r) return fail(r.error(), kInsertFailed);
  return result;
}

}  // namespace tallyglass::service
