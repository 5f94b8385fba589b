// The baseline the storing benchmarks compare against: records inserted with one prepared
// single-row INSERT stepped per row inside one transaction, with nothing of ours in between.
// Header-only, so each benchmark stays one source file.
#pragma once

#include <sqlite3.h>

#include <span>

#include "model/record.h"

namespace tallyglass::bench {

// Inserts rows into the `record` table of an open database (its schema already made).
inline void BareInsert(sqlite3* db, std::span<const model::Record> rows) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO `record` (`id`, `user_id`, `pool_type`, `pool_id`, `item_id`, "
                     "`timestamp`) VALUES (?, ?, ?, ?, ?, ?)",
                     -1, &stmt, nullptr);
  for (const auto& r : rows) {
    sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(r.Id));
    sqlite3_bind_int64(stmt, 2, r.UserId);
    sqlite3_bind_int64(stmt, 3, r.PoolType);
    sqlite3_bind_int64(stmt, 4, r.PoolId);
    sqlite3_bind_int64(stmt, 5, r.ItemId);
    sqlite3_bind_int64(stmt, 6, r.Timestamp);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace tallyglass::bench
