#include "db/records.h"

#include <algorithm>
#include <string>

namespace tallyglass::db {
namespace {

constexpr const char* kColumns =
    "`id`, `user_id`, `pool_type`, `pool_id`, `item_id`, `timestamp`";

model::Record ReadRecord(const Statement& s) {
  return model::Record{s.Uint(0), s.Int(1), s.Int(2), s.Int(3), s.Int(4), s.Int(5)};
}

// "INSERT INTO `record` (…) VALUES (?,?,?,?,?,?),(…)…" for n rows. The text depends only on n,
// so the connection's statement cache compiles each size once.
std::string InsertText(size_t n) {
  std::string sql = std::string("INSERT INTO `record` (") + kColumns + ") VALUES ";
  sql.reserve(sql.size() + n * 14);
  for (size_t i = 0; i < n; ++i) {
    if (i) sql += ',';
    sql += "(?,?,?,?,?,?)";
  }
  return sql;
}

Result<void> InsertChunk(Connection& conn, std::span<const model::Record> rows) {
  auto stmt = conn.Prepare(InsertText(rows.size()));
  if (!stmt) return Fail(stmt.error());
  int k = 1;
  for (const auto& r : rows) {
    stmt->Bind(k, r.Id)
        .Bind(k + 1, r.UserId)
        .Bind(k + 2, r.PoolType)
        .Bind(k + 3, r.PoolId)
        .Bind(k + 4, r.ItemId)
        .Bind(k + 5, r.Timestamp);
    k += 6;
  }
  return stmt->Run();
}

}  // namespace

Result<std::optional<model::Record>> LatestRecord(Connection& conn, std::int64_t user_id,
                                                  std::int64_t pool_type) {
  auto stmt = conn.Prepare(std::string("SELECT ") + kColumns +
                               " FROM `record` WHERE `user_id` = ? AND `pool_type` = ?"
                               " ORDER BY `id` DESC LIMIT 1");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id).Bind(2, pool_type);
  auto row = stmt->Step();
  if (!row) return Fail(row.error());
  if (!*row) return std::nullopt;
  return ReadRecord(*stmt);
}

Result<std::optional<model::Record>> LatestRecord(Database& db, std::int64_t user_id,
                                                  std::int64_t pool_type) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return LatestRecord(**conn, user_id, pool_type);
}

Result<void> InsertRecordRows(Connection& conn, std::span<const model::Record> records) {
  for (size_t at = 0; at < records.size(); at += kRecordsPerStatement) {
    size_t n = std::min(kRecordsPerStatement, records.size() - at);
    if (auto r = InsertChunk(conn, records.subspan(at, n)); !r) return r;
  }
  return {};
}

Result<void> InsertRecords(Database& db, std::span<const model::Record> records) {
  if (records.empty()) return {};
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  if (records.size() <= kRecordsPerStatement) return InsertChunk(**conn, records);
  return InTransaction(**conn, [&] { return InsertRecordRows(**conn, records); });
}

Result<std::vector<model::Record>> ListRecords(Connection& conn, std::int64_t user_id,
                                               std::int64_t pool_type) {
  // A statistics call reads every record of a pool type, tens of thousands for a long history,
  // so this statement is kept lean: the two columns the WHERE fixes are not read back, and
  // instead of SQLite's sorter (the table has no index) the rows come in table order, which is
  // insertion order and so already id order for what synchronisation stores, and are sorted
  // here only when they are not. Ids compare as the stored signed integers, like ORDER BY.
  auto stmt = conn.Prepare(
      "SELECT `id`, `pool_id`, `item_id`, `timestamp` FROM `record`"
      " WHERE `user_id` = ? AND `pool_type` = ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id).Bind(2, pool_type);
  std::vector<model::Record> out;
  out.reserve(1024);
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(model::Record{stmt->Uint(0), user_id, pool_type, stmt->Int(1), stmt->Int(2),
                                stmt->Int(3)});
  }
  auto by_id = [](const model::Record& r) { return static_cast<std::int64_t>(r.Id); };
  if (!std::ranges::is_sorted(out, {}, by_id)) std::ranges::stable_sort(out, {}, by_id);
  return out;
}

Result<std::vector<model::Record>> ListRecords(Database& db, std::int64_t user_id,
                                               std::int64_t pool_type) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return ListRecords(**conn, user_id, pool_type);
}

Result<std::vector<model::Record>> ListRecordsBetween(Connection& conn, std::int64_t user_id,
                                                      std::int64_t pool_type, std::int64_t from,
                                                      std::int64_t to) {
  auto stmt = conn.Prepare(
      "SELECT `id`, `pool_id`, `item_id`, `timestamp` FROM `record`"
      " WHERE `user_id` = ? AND `pool_type` = ? AND `timestamp` BETWEEN ? AND ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id).Bind(2, pool_type).Bind(3, from).Bind(4, to);
  std::vector<model::Record> out;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(
        model::Record{stmt->Uint(0), user_id, pool_type, stmt->Int(1), stmt->Int(2), stmt->Int(3)});
  }
  return out;
}

Result<std::vector<model::Record>> ListRecordsBetween(Database& db, std::int64_t user_id,
                                                      std::int64_t pool_type, std::int64_t from,
                                                      std::int64_t to) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return ListRecordsBetween(**conn, user_id, pool_type, from, to);
}

Result<std::vector<model::Record>> ListAllRecords(Database& db) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  auto stmt = (*conn)->Prepare(std::string("SELECT ") + kColumns +
                               " FROM `record` ORDER BY `user_id`, `pool_type`, `timestamp`,"
                               " `id`, `rowid`");
  if (!stmt) return Fail(stmt.error());
  std::vector<model::Record> out;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(ReadRecord(*stmt));
  }
  return out;
}

Result<std::vector<model::Record>> ListUserRecords(Database& db, std::int64_t user_id) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return ListUserRecords(**conn, user_id);
}

Result<std::vector<model::Record>> ListUserRecords(Connection& conn, std::int64_t user_id) {
  // Table order, sorted here: cheaper than SQLite's sorter on a table without indexes, and
  // already in order for the most part (synchronisation stores pool types batch by batch).
  auto stmt = conn.Prepare(
      "SELECT `id`, `pool_type`, `pool_id`, `item_id`, `timestamp` FROM `record`"
      " WHERE `user_id` = ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id);
  std::vector<model::Record> out;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(model::Record{stmt->Uint(0), user_id, stmt->Int(1), stmt->Int(2), stmt->Int(3),
                                stmt->Int(4)});
  }
  auto key = [](const model::Record& r) {
    return std::pair(r.PoolType, static_cast<std::int64_t>(r.Id));
  };
  if (!std::ranges::is_sorted(out, {}, key)) std::ranges::stable_sort(out, {}, key);
  return out;
}

Result<std::vector<std::int64_t>> ListPoolTypes(Database& db, std::int64_t user_id) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  auto stmt = (*conn)->Prepare(
      "SELECT DISTINCT `pool_type` FROM `record` WHERE `user_id` = ? ORDER BY `pool_type`");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user_id);
  std::vector<std::int64_t> out;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(stmt->Int(0));
  }
  return out;
}

}  // namespace tallyglass::db
