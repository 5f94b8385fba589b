// Statements on table `record`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "db/database.h"
#include "model/record.h"

namespace tallyglass::db {

// Rows per INSERT statement: six bound values each, within the variable limit.
inline constexpr size_t kRecordsPerInsert = kMaxVariables / 6;

// Rows per INSERT statement that InsertRecords actually writes. Far below the limit on purpose:
// SQLite's time to compile a multi-row statement grows with its rows, and one of a few thousand
// rows takes several times longer to compile than to run. Statements of this size are compiled
// once per connection (the statement cache) and run again and again.
inline constexpr size_t kRecordsPerStatement = 64;

// The record with the greatest id of one user and pool type: where the next paging stops.
Result<std::optional<model::Record>> LatestRecord(Connection& conn, std::int64_t user_id,
                                                  std::int64_t pool_type);
Result<std::optional<model::Record>> LatestRecord(Database& db, std::int64_t user_id,
                                                  std::int64_t pool_type);

// Writes the rows in statements of kRecordsPerStatement rows, opening no transaction of its own:
// the caller's transaction keeps them whole.
Result<void> InsertRecordRows(Connection& conn, std::span<const model::Record> records);

// Stores all rows or none: one multi-row statement, or one transaction of several.
Result<void> InsertRecords(Database& db, std::span<const model::Record> records);

// All records of one user and pool type in ascending id, i.e. in pull order.
Result<std::vector<model::Record>> ListRecords(Connection& conn, std::int64_t user_id,
                                               std::int64_t pool_type);
Result<std::vector<model::Record>> ListRecords(Database& db, std::int64_t user_id,
                                               std::int64_t pool_type);

// The records of one user and pool type whose times lie in [from, to], in table order: what a
// batch of pulls of those times is matched against.
Result<std::vector<model::Record>> ListRecordsBetween(Connection& conn, std::int64_t user_id,
                                                      std::int64_t pool_type, std::int64_t from,
                                                      std::int64_t to);
Result<std::vector<model::Record>> ListRecordsBetween(Database& db, std::int64_t user_id,
                                                      std::int64_t pool_type, std::int64_t from,
                                                      std::int64_t to);

// Every stored record, by user, pool type, time and id, and where those are equal in the order
// they were stored.
Result<std::vector<model::Record>> ListAllRecords(Database& db);

// All records of one user, by pool type, then in ascending id.
Result<std::vector<model::Record>> ListUserRecords(Database& db, std::int64_t user_id);
Result<std::vector<model::Record>> ListUserRecords(Connection& conn, std::int64_t user_id);

// The pool types one user has records of, ascending; those the game's table no longer lists
// (or never did, in an imported file) included.
Result<std::vector<std::int64_t>> ListPoolTypes(Database& db, std::int64_t user_id);

}  // namespace tallyglass::db
