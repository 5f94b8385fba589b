// Synchronisation of one discovered account with the game's record service: records the account
// as a User, walks the pool types the game's tables list, fetches for each only the pages newer
// than what is stored (up to the latest stored record, or up to the first page whose every pull is
// stored), and stores each pool type's new pulls in one batch, whole or not at all. Each batch is
// merged with the stored history inside its write transaction (merge.h), so a pull is stored once
// whatever the store holds: pulls imported from elsewhere, or stored meanwhile by a synchronisation
// in this process or another on the same file. Logs its own failures (the underlying error, never
// the access token) and answers fixed texts; an answered error keeps the kind of the error
// underneath.
//
// A page that fails for a reason that may pass (no connection, a time-out, a service that says it
// is overloaded or briefly down) is asked for again after a growing wait. A stop request through
// the client options' stop token cancels: a running request ends at once, a wait ends at once,
// and otherwise the synchronisation stops before its next page. It then answers "Synchronisation
// cancelled" (kind Cancelled); pool types stored before stay stored, nothing of the pool type it
// was fetching is stored, and the next synchronisation fetches the rest.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "request/http_client.h"
#include "service/acquisition/discovery.h"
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
  // Pulls entered by hand that fetched pulls confirmed (they lost their mark). Not sent to the
  // page: it changes the history's file, not what the synchronisation stored.
  std::int64_t Confirmed = 0;
};

void to_json(nlohmann::ordered_json& j, const SyncDiff& d);
void to_json(nlohmann::ordered_json& j, const SyncResult& r);

// What the page is told of a synchronisation stopped through its stop token (id "cancelled").
inline constexpr const char* kSyncCancelled = "Synchronisation cancelled";

// What a failure of kind Full answers, whichever step met it, in a synchronisation and an import
// alike: the player can do something about a full disk, and the step's own text ("Failed to
// insert ...") would not say what. What met it rolled back whole, so nothing is half stored.
inline constexpr const char* kDiskFull = "the disk is full: nothing more could be stored";

// How a page that failed for a passing reason is asked for again: a connection failure, a
// time-out or a stalled answer (kind Network), or a service that is overloaded or briefly down
// (kind Unavailable: HTTP 429, 500, 502, 503, 504). Any other failure, a non-zero code among
// them, ends the synchronisation at once.
struct SyncRetry {
  int max_retries = 4;                          // after the first try of a page
  std::chrono::milliseconds first_wait{1'000};  // doubled for every further retry
  double jitter = 0.2;                          // each wait is off by up to this fraction
  std::chrono::seconds max_retry_after{30};     // a longer Retry-After is cut to this
  // Waits for the time given unless the stop token asks to stop first; answers false when it
  // stopped. Empty: a real wait. Tests put in one that does not sleep.
  std::function<bool(std::chrono::milliseconds, const std::stop_token&)> wait = {};
};

// Bounds on one pool type's paging, far beyond any real history: a service whose paging does not
// end fails the synchronisation instead of running and gathering for ever.
struct SyncLimits {
  int max_pages = 10'000;
  std::size_t max_pulls = 1'000'000;
  SyncRetry retry = {};
};

// A page of a pool type was fetched: its number (from 1) and the new pulls fetched so far for
// this pool type, this page's included. The last page of a pool type is reported like the rest.
struct SyncPageProgress {
  std::string Server;
  std::int64_t PoolType = 0;
  int Page = 0;
  std::int64_t Fetched = 0;

  bool operator==(const SyncPageProgress&) const = default;
};

// A pool type's new pulls were stored (Count at least 1).
struct SyncStoredProgress {
  std::string Server;
  std::int64_t PoolType = 0;
  std::int64_t Count = 0;

  bool operator==(const SyncStoredProgress&) const = default;
};

// A page failed for a passing reason and is asked for again after Wait; Attempt counts the
// retries of this page from 1.
struct SyncRetryProgress {
  std::string Server;
  std::int64_t PoolType = 0;
  int Page = 0;
  int Attempt = 0;
  std::chrono::milliseconds Wait{0};

  bool operator==(const SyncRetryProgress&) const = default;
};

// Who hears how a synchronisation goes. A pool type's pages are reported in order, and the pool
// types in order. A batch is stored while the next pool type's pages are fetched, and reported as
// soon as it is committed: its "stored" comes from the thread that stored it, anywhere among those
// pages. Callbacks never run two at once, all of them have returned when SyncRecords does, and
// each holds the synchronisation up while it runs, so it must be quick. Empty callbacks are
// skipped.
struct SyncProgress {
  std::function<void(const SyncPageProgress&)> page = {};
  std::function<void(const SyncStoredProgress&)> stored = {};
  std::function<void(const SyncRetryProgress&)> retry = {};
};

// Brings the store up to date for the account. options reach every page request; its stop token
// cancels the synchronisation. A failure is logged here (it alone knows the token to keep out of
// the log) and answered as the error it met, the token left out, named for the page by the step
// that met it ("queryUser", "fetch", "insertRecords", ...; "diskFull" for a full disk,
// "cancelled" for a stop): the caller words it.
Result<SyncResult> SyncRecords(db::Database& db, const GameUserInfo& info,
                               const request::ClientOptions& options = {},
                               const SyncLimits& limits = {}, const SyncProgress& progress = {});

}  // namespace tallyglass::service
