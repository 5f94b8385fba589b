#include "db/manual_pulls.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tallyglass::db {
namespace {

Result<std::vector<ManualMark>> ReadMarks(Statement& stmt) {
  std::vector<ManualMark> out;
  for (;;) {
    auto row = stmt.Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(ManualMark{stmt.Int(0), stmt.Int(1), stmt.Uint(2), stmt.Text(3)});
  }
  return out;
}

}  // namespace

Result<std::vector<ManualMark>> ListManualMarks(Connection& conn, std::int64_t user_id,
                                                std::int64_t pool_type) {
  auto stmt = conn.Prepare(
      "SELECT `user_id`, `pool_type`, `record_id`, `entry` FROM `manual_pull`"
      " WHERE `user_id` = ? AND `pool_type` = ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id).Bind(2, pool_type);
  return ReadMarks(*stmt);
}

Result<std::vector<ManualMark>> ListAllManualMarks(Connection& conn) {
  auto stmt = conn.Prepare(
      "SELECT `user_id`, `pool_type`, `record_id`, `entry` FROM `manual_pull`"
      " ORDER BY `user_id`, `pool_type`, `record_id`");
  if (!stmt) return Fail(stmt.error());
  return ReadMarks(*stmt);
}

Result<void> InsertManualMarks(Connection& conn, std::span<const ManualMark> marks) {
  for (const ManualMark& m : marks) {
    // A statement handle per row: it is reset when the handle goes, ready for the next.
    auto stmt = conn.Prepare(
        "INSERT INTO `manual_pull` (`user_id`, `pool_type`, `record_id`, `entry`, `checked`)"
        " VALUES (?, ?, ?, ?, 0)");
    if (!stmt) return Fail(stmt.error());
    stmt->Bind(1, m.UserId).Bind(2, m.PoolType).Bind(3, m.RecordId).Bind(4, m.Entry);
    if (auto r = stmt->Run(); !r) return r;
  }
  return {};
}

Result<void> UpdateManualEntry(Connection& conn, std::int64_t user_id, std::int64_t pool_type,
                               std::uint64_t record_id, const std::string& entry) {
  auto stmt = conn.Prepare(
      "UPDATE `manual_pull` SET `entry` = ? WHERE `user_id` = ? AND `pool_type` = ? AND"
      " `record_id` = ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, entry).Bind(2, user_id).Bind(3, pool_type).Bind(4, record_id);
  return stmt->Run();
}

Result<void> DeleteManualMark(Connection& conn, std::int64_t user_id, std::int64_t pool_type,
                              std::uint64_t record_id) {
  auto stmt = conn.Prepare(
      "DELETE FROM `manual_pull` WHERE `user_id` = ? AND `pool_type` = ? AND `record_id` = ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id).Bind(2, pool_type).Bind(3, record_id);
  return stmt->Run();
}

Result<void> DeleteManualRecords(Connection& conn, std::int64_t user_id, std::int64_t pool_type,
                                 std::span<const std::uint64_t> record_ids) {
  // A few hundred ids per statement: the record table has no index, so each statement is one
  // pass over it, and one per id would be as many passes.
  constexpr std::size_t kPerStatement = 500;
  for (std::size_t at = 0; at < record_ids.size(); at += kPerStatement) {
    const auto ids = record_ids.subspan(at, std::min(kPerStatement, record_ids.size() - at));
    std::string list;
    for (std::size_t i = 0; i < ids.size(); ++i) list += i ? ",?" : "?";
    for (const char* table : {"record", "manual_pull"}) {
      const std::string column = std::string_view(table) == "record" ? "`id`" : "`record_id`";
      auto stmt = conn.Prepare(std::string("DELETE FROM `") + table +
                               "` WHERE `user_id` = ? AND `pool_type` = ? AND " + column + " IN (" +
                               list + ")");
      if (!stmt) return Fail(stmt.error());
      stmt->Bind(1, user_id).Bind(2, pool_type);
      for (std::size_t i = 0; i < ids.size(); ++i) stmt->Bind(static_cast<int>(i) + 3, ids[i]);
      if (auto r = stmt->Run(); !r) return r;
    }
  }
  return {};
}

Result<std::vector<RemovedEntry>> ListRemovedEntries(Connection& conn) {
  auto stmt = conn.Prepare(
      "SELECT `user_id`, `pool_type`, `entry`, `removed` FROM `removed_pull`"
      " ORDER BY `user_id`, `pool_type`, `entry`");
  if (!stmt) return Fail(stmt.error());
  std::vector<RemovedEntry> out;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(RemovedEntry{stmt->Int(0), stmt->Int(1), stmt->Text(2), stmt->Int(3)});
  }
  return out;
}

Result<void> InsertRemovedEntry(Connection& conn, const RemovedEntry& removed) {
  auto stmt = conn.Prepare(
      "INSERT INTO `removed_pull` (`user_id`, `pool_type`, `entry`, `removed`)"
      " VALUES (?, ?, ?, ?)");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, removed.UserId)
      .Bind(2, removed.PoolType)
      .Bind(3, removed.Entry)
      .Bind(4, removed.Removed);
  return stmt->Run();
}

Result<std::optional<model::Record>> LatestUnmarkedRecord(Connection& conn, std::int64_t user_id,
                                                          std::int64_t pool_type) {
  // The newest records, as many as there are marks and one more: the newest unmarked one is among
  // them. One pass over the table, as for the newest record alone, whatever the marks.
  auto marks = ListManualMarks(conn, user_id, pool_type);
  if (!marks) return Fail(marks.error());
  std::unordered_set<std::uint64_t> marked;
  for (const ManualMark& m : *marks) marked.insert(m.RecordId);
  auto stmt = conn.Prepare(
      "SELECT `id`, `user_id`, `pool_type`, `pool_id`, `item_id`, `timestamp` FROM `record`"
      " WHERE `user_id` = ? AND `pool_type` = ? ORDER BY `id` DESC LIMIT ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id).Bind(2, pool_type).Bind(3, static_cast<std::int64_t>(marked.size() + 1));
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) return std::nullopt;
    if (marked.contains(stmt->Uint(0))) continue;
    return model::Record{stmt->Uint(0), stmt->Int(1), stmt->Int(2),
                         stmt->Int(3),  stmt->Int(4), stmt->Int(5)};
  }
}

Result<std::optional<std::int64_t>> OldestUncheckedMark(Connection& conn, std::int64_t user_id,
                                                        std::int64_t pool_type,
                                                        std::int64_t up_to) {
  // Record ids entered by hand are their time's digits and three more (their sequence stays below
  // 1000), so the oldest is the least id; the marks table alone answers, without the records.
  auto stmt = conn.Prepare(
      "SELECT `record_id` FROM `manual_pull` WHERE `user_id` = ? AND `pool_type` = ? AND"
      " (`checked` IS NULL OR `checked` = 0) ORDER BY `record_id` LIMIT 1");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id).Bind(2, pool_type);
  auto row = stmt->Step();
  if (!row) return Fail(row.error());
  if (!*row) return std::nullopt;
  const auto time = static_cast<std::int64_t>(stmt->Uint(0) / 1000);
  if (time > up_to) return std::nullopt;
  return time;
}

Result<void> MarkChecked(Connection& conn, std::int64_t user_id, std::int64_t pool_type,
                         std::int64_t from) {
  auto stmt = conn.Prepare(
      "UPDATE `manual_pull` SET `checked` = 1 WHERE `user_id` = ? AND `pool_type` = ? AND"
      " `record_id` >= ?");
  if (!stmt) return Fail(stmt.error());
  // Ids are the time's digits and three more: those of `from` and later are from × 1000 and up.
  const std::int64_t lowest = from <= 0 ? std::numeric_limits<std::int64_t>::min() : from * 1000;
  stmt->Bind(1, user_id).Bind(2, pool_type).Bind(3, lowest);
  return stmt->Run();
}

}  // namespace tallyglass::db
