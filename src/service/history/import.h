// Import of an interchange file into the store, merged with what is stored.
//
// The merge, per account (uid, server) and pool type, per second: the file's pulls of that second
// are matched one to one with the stored records of that second by (pool id, item id); the file's
// pulls left unmatched are added, numbered after the highest stored sequence number of that
// second, in the file's order of that second. Stored records are never changed or removed. So the
// same file twice adds nothing, a ten-pull is never split or doubled, and the record with the
// highest id stays the newest pull, where the next synchronisation stops. An account that is not
// stored is created; its game data directory is taken from a stored account of the same client
// ("cn", or any overseas server), else left empty for its next synchronisation to fill in.
//
// Safe on any thread; the import runs in one write transaction, so it waits for (and is waited
// for by) synchronisations and other imports, in this process or another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "service/history/interchange.h"
#include "util/result.h"

namespace tallyglass::service {

// One account and pool type of the file.
struct ImportCount {
  std::uint64_t Uid = 0;
  std::string Server;
  std::int64_t PoolType = 0;
  std::int64_t InFile = 0;  // the file's pulls of this account and pool type
  std::int64_t Added = 0;   // of those, the ones the store does not hold

  bool operator==(const ImportCount&) const = default;
};

struct ImportResult {
  std::vector<ImportCount> Counts;  // accounts in the file's order, pool types ascending
  std::string Backup;               // the backup taken before the import; empty for a preview
  // Pulls entered by hand: stored marks the file confirmed (it lists those pulls without the
  // mark), stored ones it removed, and removed entries it told of that the store did not know.
  std::int64_t Confirmed = 0;
  std::int64_t Removed = 0;
  std::int64_t Learned = 0;

  // Whether the merge changed what the store holds.
  bool Changed() const {
    if (Confirmed || Removed || Learned) return true;
    for (const ImportCount& c : Counts) {
      if (c.Added) return true;
    }
    return false;
  }
};

// For the page: {"uid", "server", "poolType", "inFile", "added"} and {"counts", "backup"}.
void to_json(nlohmann::ordered_json& j, const ImportCount& c);
void to_json(nlohmann::ordered_json& j, const ImportResult& r);

// What ImportInterchange would add, computed the same way, writing nothing.
Result<ImportResult> PreviewImport(db::Database& db, const InterchangeFile& file);

// Backs the database up (backup.h), then merges the file in one write transaction: all of it is
// stored or, on any failure, none of it. Logs one info line per account and pool type that gained
// pulls. Errors: the backup's or the store's, unchanged; a second with more pulls than record ids
// can number (1000) fails naming the account and pool type.
Result<ImportResult> ImportInterchange(db::Database& db, const InterchangeFile& file);

// The merge of ImportInterchange without the backup before it: what the shared folder's files go
// through, one after another.
Result<ImportResult> MergeInterchange(db::Database& db, const InterchangeFile& file);

}  // namespace tallyglass::service
