#include "store_invariant.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>

namespace tallyglass::soak {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using db_ptr = std::unique_ptr<sqlite3, CloseDb>;
using stmt_ptr = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

stmt_ptr prepare(sqlite3* db, const char* sql, std::vector<std::string>& violations) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    violations.push_back(std::string("cannot run \"") + sql + "\": " + sqlite3_errmsg(db));
  }
  return stmt_ptr(raw);
}

std::string describe(const fake::Pull& p, std::uint64_t id) {
  return "(id " + std::to_string(id) + ", pool " + std::to_string(p.pool_id) + ", item " +
         std::to_string(p.item) + ", time " + std::to_string(p.time) + ")";
}

}  // namespace

std::vector<std::uint64_t> RuleIds(const std::vector<fake::Pull>& oldest_first) {
  std::vector<std::uint64_t> ids;
  ids.reserve(oldest_first.size());
  std::int64_t seq = 0;
  for (size_t i = 0; i < oldest_first.size(); ++i) {
    seq = i > 0 && oldest_first[i].time == oldest_first[i - 1].time ? seq + 1 : 0;
    ids.push_back(static_cast<std::uint64_t>(oldest_first[i].time) * 1000 +
                  static_cast<std::uint64_t>(seq));
  }
  return ids;
}

StoreView CheckStore(const std::string& path, std::uint64_t uid, const std::string& server,
                     const std::map<std::int64_t, std::vector<fake::Pull>>& histories) {
  StoreView view;
  auto& bad = view.violations;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return view;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  db_ptr db(raw);
  if (rc != SQLITE_OK) {
    bad.push_back("cannot open the store: " + std::string(raw ? sqlite3_errmsg(raw) : "?"));
    return view;
  }
  sqlite3_busy_timeout(db.get(), 10'000);

  if (auto s = prepare(db.get(), "PRAGMA integrity_check", bad)) {
    std::string verdict;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      if (!verdict.empty()) verdict += "; ";
      verdict += reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    }
    if (rc != SQLITE_DONE) verdict += std::string(" (") + sqlite3_errmsg(db.get()) + ")";
    if (verdict != "ok") bad.push_back("integrity_check: " + verdict);
  }
  // A store made before any table was: a process killed while creating the file.
  bool hasTables = false;
  if (auto s = prepare(db.get(), "SELECT count(*) FROM sqlite_schema WHERE name = 'record'", bad)) {
    hasTables = sqlite3_step(s.get()) == SQLITE_ROW && sqlite3_column_int(s.get(), 0) == 1;
  }
  if (!hasTables) return view;

  std::int64_t userId = -1;
  if (auto s = prepare(db.get(), "SELECT id, uid, game_server FROM user ORDER BY id", bad)) {
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      const std::int64_t id = sqlite3_column_int64(s.get(), 0);
      const auto rowUid = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 1));
      const char* rowServer = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2));
      if (rowUid != uid || !rowServer || rowServer != server) {
        bad.push_back("a user row of another account: id " + std::to_string(id));
      } else if (userId >= 0) {
        bad.push_back("the account has two user rows: " + std::to_string(userId) + " and " +
                      std::to_string(id));
      } else {
        userId = id;
      }
    }
  }

  std::map<std::int64_t, std::vector<std::pair<std::uint64_t, fake::Pull>>> stored;
  if (auto s = prepare(db.get(),
                       "SELECT id, user_id, pool_type, pool_id, item_id, timestamp FROM record "
                       "ORDER BY pool_type, id, rowid",
                       bad)) {
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      const auto id = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0));
      const std::int64_t owner = sqlite3_column_int64(s.get(), 1);
      const std::int64_t type = sqlite3_column_int64(s.get(), 2);
      fake::Pull p{sqlite3_column_int64(s.get(), 3), sqlite3_column_int64(s.get(), 4),
                   sqlite3_column_int64(s.get(), 5)};
      if (owner != userId) {
        bad.push_back("a record of user " + std::to_string(owner) + ", not of the account's " +
                      std::to_string(userId) + ": " + describe(p, id));
        continue;
      }
      stored[type].emplace_back(id, p);
    }
  }
  for (const auto& [type, rows] : stored) {
    view.stored[type] = rows.size();
    auto h = histories.find(type);
    if (h == histories.end()) {
      bad.push_back("pool type " + std::to_string(type) + " holds " + std::to_string(rows.size()) +
                    " records but has no history");
      continue;
    }
    const auto& history = h->second;
    const auto ids = RuleIds(history);
    if (rows.size() > history.size()) {
      bad.push_back("pool type " + std::to_string(type) + " holds " + std::to_string(rows.size()) +
                    " records, more than its " + std::to_string(history.size()) + " pulls");
    }
    for (size_t i = 0; i < rows.size() && i < history.size(); ++i) {
      if (rows[i].first != ids[i] || !(rows[i].second == history[i])) {
        bad.push_back("pool type " + std::to_string(type) +
                      " is not a prefix of its history: " + "record " + std::to_string(i) + " is " +
                      describe(rows[i].second, rows[i].first) + ", the pull there is " +
                      describe(history[i], ids[i]));
        break;
      }
    }
  }
  return view;
}

}  // namespace tallyglass::soak
