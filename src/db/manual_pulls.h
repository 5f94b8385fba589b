// Statements on the tables that sit beside `record` for pulls entered by hand: `manual_pull`, the
// mark of a record entered by hand and not confirmed yet, and `removed_pull`, the entries removed
// since (here or on another machine). A record is named by its account, pool type and id: ids are
// unique within one account and pool type by the Id rule. Errors carry SQLite's text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/database.h"
#include "model/record.h"

namespace tallyglass::db {

// A record entered by hand; Entry names the entry wherever it travels (32 hexadecimal digits).
struct ManualMark {
  std::int64_t UserId = 0;
  std::int64_t PoolType = 0;
  std::uint64_t RecordId = 0;
  std::string Entry;

  bool operator==(const ManualMark&) const = default;
};

// An entry made by hand and removed; Removed is when (Unix seconds), for people.
struct RemovedEntry {
  std::int64_t UserId = 0;
  std::int64_t PoolType = 0;
  std::string Entry;
  std::int64_t Removed = 0;

  bool operator==(const RemovedEntry&) const = default;
};

// The marks of one account and pool type, in table order.
Result<std::vector<ManualMark>> ListManualMarks(Connection& conn, std::int64_t user_id,
                                                std::int64_t pool_type);
// Every mark, by account, pool type and record id.
Result<std::vector<ManualMark>> ListAllManualMarks(Connection& conn);
Result<void> InsertManualMarks(Connection& conn, std::span<const ManualMark> marks);
// Gives a marked record another entry id.
Result<void> UpdateManualEntry(Connection& conn, std::int64_t user_id, std::int64_t pool_type,
                               std::uint64_t record_id, const std::string& entry);
// Takes the mark off a record (it stays stored): the record service or a file confirmed it.
Result<void> DeleteManualMark(Connection& conn, std::int64_t user_id, std::int64_t pool_type,
                              std::uint64_t record_id);

// Removes the stored records of that account, pool type and ids, and their marks. Records entered
// by hand have ids of their own (numbered after everything stored in their second), so an id
// names one record.
Result<void> DeleteManualRecords(Connection& conn, std::int64_t user_id, std::int64_t pool_type,
                                 std::span<const std::uint64_t> record_ids);

// Every removed entry, by account, pool type and entry.
Result<std::vector<RemovedEntry>> ListRemovedEntries(Connection& conn);
Result<void> InsertRemovedEntry(Connection& conn, const RemovedEntry& removed);

// The record with the greatest id of one account and pool type that carries no mark: where a
// synchronisation's paging stops. A pull entered by hand is none the record service listed, so
// it never stands for what the service's pages hold.
Result<std::optional<model::Record>> LatestUnmarkedRecord(Connection& conn, std::int64_t user_id,
                                                          std::int64_t pool_type);

// The time of the oldest marked record of one account and pool type that no synchronisation has
// looked for yet, when it is at or before up_to; nullopt otherwise.
Result<std::optional<std::int64_t>> OldestUncheckedMark(Connection& conn, std::int64_t user_id,
                                                        std::int64_t pool_type, std::int64_t up_to);
// Notes that a synchronisation looked for the marked records at from and later.
Result<void> MarkChecked(Connection& conn, std::int64_t user_id, std::int64_t pool_type,
                         std::int64_t from);

}  // namespace tallyglass::db
