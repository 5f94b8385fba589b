#include "service/history/manual_pulls.h"

#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "db/manual_pulls.h"
#include "db/records.h"
#include "logger/logger.h"
#include "service/history/interchange.h"
#include "service/history/merge.h"
#include "service/statistics/game_tables.h"

namespace tallyglass::service {

std::string NewEntryId() {
  // sodium_init is safe to call again and from any thread; it seeds nothing we keep.
  (void)sodium_init();
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<std::string> CheckManualEntry(const ManualEntry& entry) {
  if (entry.Items.empty()) return "give at least one item";
  if (entry.Items.size() > kMaxManualItems) {
    return "at most " + std::to_string(kMaxManualItems) + " items (a ten-pull), not " +
           std::to_string(entry.Items.size());
  }
  if (entry.Timestamp <= 0 || entry.Timestamp > kMaxPullTime) {
    return "the time " + std::to_string(entry.Timestamp) + " is not a time of a pull";
  }
  if (entry.PoolId <= 0) return "the pool id " + std::to_string(entry.PoolId) + " is not a pool's";
  for (std::int64_t item : entry.Items) {
    if (item <= 0) return "the item id " + std::to_string(item) + " is not an item's";
  }
  return std::nullopt;
}

Result<std::optional<std::string>> CheckManualPoolType(const std::string& gameDataDir,
                                                       std::int64_t poolType) {
  auto types = GetGachaPoolTypeList(gameDataDir);
  if (!types) return Fail("cannot read the game's pool types: " + types.error().text);
  if (std::ranges::find(*types, poolType) != types->end()) return std::optional<std::string>();
  std::string listed;
  for (std::int64_t t : std::set<std::int64_t>(types->begin(), types->end())) {
    listed += (listed.empty() ? "" : ", ") + std::to_string(t);
  }
  return std::optional<std::string>("the game's tables list no pool type " +
                                    std::to_string(poolType) + " (they list " + listed + ")");
}

Result<std::vector<std::uint64_t>> AddManualPulls(db::Database& db, const ManualEntry& entry) {
  if (auto refused = CheckManualEntry(entry)) return Fail(*refused);
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  std::vector<std::uint64_t> ids;
  auto done = db::InTransaction(**conn, [&]() -> Result<void> {
    const std::int64_t t = entry.Timestamp;
    auto stored = db::ListRecordsBetween(**conn, entry.UserId, entry.PoolType, t, t);
    if (!stored) return Fail(stored.error());
    // After every record of that second, as the merge numbers what arrives: the pulls stand after
    // those already stored, and the newest stays the newest.
    std::int64_t next = 0;
    for (const model::Record& r : *stored) {
      if (auto seq = RecordSequence(r.Id, t)) next = std::max(next, *seq + 1);
    }
    const auto count = static_cast<std::int64_t>(entry.Items.size());
    if (next + count - 1 > kMaxImportSequence) {
      return Fail("the second " + std::to_string(t) + " of pool type " +
                  std::to_string(entry.PoolType) + " holds " + std::to_string(next) +
                  " pulls already; " + std::to_string(kMaxImportSequence + 1) + " at most");
    }
    std::vector<model::Record> records;
    std::vector<db::ManualMark> marks;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint64_t id = RecordId(t, next + i);
      records.push_back(model::Record{id, entry.UserId, entry.PoolType, entry.PoolId,
                                      entry.Items[static_cast<std::size_t>(i)], t});
      marks.push_back(db::ManualMark{entry.UserId, entry.PoolType, id, NewEntryId()});
      ids.push_back(id);
    }
    if (auto r = db::InsertRecordRows(**conn, records); !r) return r;
    return db::InsertManualMarks(**conn, marks);
  });
  if (!done) return Fail(done.error());
  logger::Info()
      .Int("userId", entry.UserId)
      .Int("poolType", entry.PoolType)
      .Int("count", static_cast<std::int64_t>(ids.size()))
      .Msg("pulls entered by hand");
  return ids;
}

std::string RefusalText(const RemovalRefused& refused) {
  const std::string id = std::to_string(refused.RecordId);
  if (refused.Stored) {
    return "the pull " + id +
           " was not entered by hand (it came from the record service or a file), so it cannot "
           "be removed; nothing was removed";
  }
  return "no pull " + id + " is stored for this account and pool type; nothing was removed";
}

Result<std::int64_t> RemoveManualPulls(db::Database& db, std::int64_t userId, std::int64_t poolType,
                                       const std::vector<std::uint64_t>& recordIds,
                                       RemovalRefused* refused) {
  if (recordIds.empty()) return Fail("give at least one record id");
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  std::int64_t removed = 0;
  bool wasRefused = false;
  RemovalRefused why;
  auto done = db::InTransaction(**conn, [&]() -> Result<void> {
    auto marks = db::ListManualMarks(**conn, userId, poolType);
    if (!marks) return Fail(marks.error());
    std::vector<const db::ManualMark*> chosen;
    for (std::uint64_t id : recordIds) {
      auto mark = std::ranges::find(*marks, id, &db::ManualMark::RecordId);
      if (mark == marks->end()) {
        // Why not: the player is told whether it is a pull of the service or no pull at all.
        wasRefused = true;
        why.RecordId = id;
        auto latest = db::ListRecords(**conn, userId, poolType);
        if (!latest) return Fail(latest.error());
        why.Stored = std::ranges::find(*latest, id, &model::Record::Id) != latest->end();
        return Fail(RefusalText(why));
      }
      // The same id twice removes it once.
      if (std::ranges::find(chosen, &*mark) == chosen.end()) chosen.push_back(&*mark);
    }
    const std::int64_t now = std::time(nullptr);
    std::vector<std::uint64_t> ids;
    for (const db::ManualMark* m : chosen) {
      ids.push_back(m->RecordId);
      if (auto r =
              db::InsertRemovedEntry(**conn, db::RemovedEntry{userId, poolType, m->Entry, now});
          !r) {
        return r;
      }
      ++removed;
    }
    return db::DeleteManualRecords(**conn, userId, poolType, ids);
  });
  if (!done) {
    if (wasRefused && refused) *refused = why;
    return Fail(done.error());
  }
  logger::Info()
      .Int("userId", userId)
      .Int("poolType", poolType)
      .Int("count", removed)
      .Msg("pulls entered by hand removed");
  return removed;
}

}  // namespace tallyglass::service
