// Synchronisation of one discovered account with the game's record service: records the account
// as a User, walks the pool types the game's tables list, fetches for each only the pages newer
// than the latest stored record, and stores each pool type's new pulls in one batch, whole or not
// at all. Each batch is stored in a write transaction that reads the stored history again, so
// synchronisations that overlap, in this process or in others on the same file, store every pull
// once. Logs its own failures (the underlying error, never the access token) and answers fixed
// texts; an answered error keeps the kind of the error underneath (a cancelled transfer stays
// Cancelled).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "request/http_client.h"
#include "service/discovery.h"
#include "util/result.h"

namespace tallyglass::service {

// One pool type that gained records.
struct SyncDiff {
  std::int64_t PoolType = 0;
  std::int64_t Count = 0;  // at least 1

  bool operator==(const SyncDiff&) const = default;
};

// The answer of one synchronisation, sent to the page with the field names as keys.
struct SyncResult {
  std::string Server;
  std::uint64_t Uid = 0;
  std::vector<SyncDiff> DiffList;  // in pool-type order; null in JSON when empty
};

void to_json(nlohmann::ordered_json& j, const SyncDiff& d);
void to_json(nlohmann::ordered_json& j, const SyncResult& r);

// The record Id: the pull time's decimal digits followed by the sequence number within that
// second, at least three digits ("%d%03d"), read as an unsigned number.
std::uint64_t RecordId(std::int64_t timestamp, std::int64_t sequence);

// The sequence number that RecordId put into id for timestamp; nullopt when id is not one that
// RecordId makes from that time.
std::optional<std::int64_t> RecordSequence(std::uint64_t id, std::int64_t timestamp);

// Bounds on one pool type's paging, far beyond any real history: a service whose paging does not
// end fails the synchronisation instead of running and gathering for ever.
struct SyncLimits {
  int max_pages = 10'000;
  std::size_t max_pulls = 1'000'000;
};

// Brings the store up to date for the account. options reach every page request.
Result<SyncResult> SyncRecords(db::Database& db, const GameUserInfo& info,
                               const request::ClientOptions& options = {},
                               const SyncLimits& limits = {});

}  // namespace tallyglass::service
