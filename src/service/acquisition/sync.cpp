#include "service/acquisition/sync.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <ranges>
#include <span>
#include <unordered_set>

#include "db/manual_pulls.h"
#include "db/records.h"
#include "db/users.h"
#include "logger/logger.h"
#include "request/gacha_record_list.h"
#include "service/history/merge.h"
#include "service/statistics/game_tables.h"
#include "util/stoppable_wait.h"
#include "util/error_text.h"

namespace tallyglass::service {
namespace {

// What the page is told of each step's failure: the catalogue's text of its id.
constexpr ErrorId kQueryUserFailed = ErrorId::QueryUser;
constexpr ErrorId kUpdateUserFailed = ErrorId::UpdateUser;
constexpr ErrorId kInsertUserFailed = ErrorId::InsertUser;
constexpr ErrorId kPoolTypesFailed = ErrorId::PoolTypeList;
constexpr ErrorId kLatestFailed = ErrorId::LatestRecord;
constexpr ErrorId kFetchFailed = ErrorId::Fetch;
constexpr ErrorId kInsertFailed = ErrorId::InsertRecords;
constexpr const char* kCancelled = kSyncCancelled;

// A step's failure: the error it met, for the log, and what the page is answered.
struct Failure {
  Error underlying;
  ErrorId what;
};
template <class T>
using Step = std::expected<T, Failure>;

std::unexpected<Failure> Failed(Error underlying, ErrorId what) {
  return std::unexpected<Failure>(Failure{std::move(underlying), what});
}

// One synchronisation at a time in this process. Across processes the store step re-reads what
// is stored inside its write transaction, so this lock only spares a second synchronisation of
// this process the requests whose pulls the first one is storing anyway.
std::mutex& syncMutex() {
  static std::mutex mu;
  return mu;
}

// The access token must never reach the log, whatever an underlying error quotes (a service
// message may echo the request).
std::string redact(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

// The stop mark: the newest stored record that is not marked as entered by hand. A pull entered by
// hand, newer than the service's newest or among its pulls, is none the service lists: taken as
// the stop mark it would make the paging run past where the store ends, or, matching a listed
// pull by time and item, stop it before pulls the store lacks.
Result<std::optional<model::Record>> latestListed(db::Database& db, std::int64_t userId,
                                                  std::int64_t poolType) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return db::LatestUnmarkedRecord(**conn, userId, poolType);
}

Result<std::optional<std::int64_t>> oldestUnchecked(db::Database& db, std::int64_t userId,
                                                    std::int64_t poolType, std::int64_t upTo) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return db::OldestUncheckedMark(**conn, userId, poolType, upTo);
}

bool isStopMark(const request::GachaRecord& entry, const model::Record& stop) {
  // The pool id is not compared: the same pull may be listed under another banner id.
  return entry.GachaTimestamp == stop.Timestamp && entry.ItemId == stop.ItemId;
}

// The account's user row: its id, and whether this call made it.
struct UserRow {
  std::int64_t id = 0;
  bool created = false;
};

// What UserIdFor does with a row it finds: a synchronisation's first look refreshes its data
// directory (the game may have moved since), a batch's store only needs its id.
enum class FoundUser { Keep, Refresh };

// The account's user row, found or else inserted, through a connection inside the caller's write
// transaction: so two processes that meet a new account at once make one row.
Step<UserRow> UserIdFor(db::Connection& conn, const GameUserInfo& info, FoundUser onFound) {
  auto found = db::FindUser(conn, info.Uid, info.GameServer);
  if (!found) return Failed(found.error(), kQueryUserFailed);
  if (*found) {
    if (onFound == FoundUser::Refresh) {
      model::User user = **found;
      user.Uid = info.Uid;
      user.GameServer = info.GameServer;
      user.GameDataDir = info.GameDataDir;
      if (auto r = db::UpdateUser(conn, user); !r) return Failed(r.error(), kUpdateUserFailed);
    }
    return UserRow{(*found)->Id, false};
  }
  auto id = db::InsertUser(conn, model::User{0, info.Uid, info.GameServer, info.GameDataDir, ""});
  if (!id) return Failed(id.error(), kInsertUserFailed);
  return UserRow{*id, true};
}

// Finds the account's user row, updating its data directory, or creates it, in one write
// transaction. A failed commit is worded as the step before it.
Step<UserRow> findOrCreateUser(db::Database& db, const GameUserInfo& info) {
  auto conn = db.Acquire();
  if (!conn) return Failed(conn.error(), kQueryUserFailed);
  ErrorId failed = kQueryUserFailed;
  UserRow row;
  auto done = db::InTransaction(**conn, [&]() -> Result<void> {
    auto user = UserIdFor(**conn, info, FoundUser::Refresh);
    if (!user) {
      failed = user.error().what;
      return Fail(std::move(user.error().underlying));
    }
    row = *user;
    failed = row.created ? kInsertUserFailed : kUpdateUserFailed;
    return {};
  });
  if (!done) return Failed(done.error(), failed);
  return row;
}

// What every page request of one synchronisation shares.
struct Paging {
  const GameUserInfo& info;
  const request::ClientOptions& options;
  const SyncLimits& limits;
  const SyncProgress& progress;
  std::minstd_rand jitter{std::random_device{}()};
};

std::unexpected<Failure> cancelled(std::int64_t poolType, int page) {
  return Failed(Error("cancelled before page " + std::to_string(page) + " of pool type " +
                          std::to_string(poolType) + " was fetched",
                      ErrorKind::Cancelled),
                ErrorId::Cancelled);
}

bool worthRetrying(const Error& e) {
  return e.kind == ErrorKind::Network || e.kind == ErrorKind::Unavailable;
}

// The wait before retry number `attempt` (from 1): what the service asked for, within bounds, or
// else the doubling wait with its jitter, so that many clients turned away at once do not all come
// back at the same moment.
std::chrono::milliseconds retryWait(Paging& p, const Error& e, int attempt) {
  const SyncRetry& r = p.limits.retry;
  if (e.retry_after.count() > 0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<std::chrono::seconds>(e.retry_after, r.max_retry_after));
  }
  double base = static_cast<double>(r.first_wait.count()) * std::ldexp(1.0, attempt - 1);
  std::uniform_real_distribution<double> spread(1.0 - r.jitter, 1.0 + r.jitter);
  return std::chrono::milliseconds(std::llround(base * spread(p.jitter)));
}

// One page, asked for again while it fails for a passing reason and retries are left.
Step<request::GachaRecordListData> fetchPage(Paging& p, std::int64_t poolType,
                                             const std::string& next, int page) {
  const SyncRetry& r = p.limits.retry;
  for (int attempt = 1;; ++attempt) {
    if (p.options.stop.stop_requested()) return cancelled(poolType, page);
    auto answer = request::FetchGachaRecordList(p.info.GachaRecordUrl, p.info.GameAccessToken, next,
                                                poolType, p.options);
    if (answer) return std::move(*answer);
    if (answer.error().kind == ErrorKind::Cancelled) return cancelled(poolType, page);
    if (!worthRetrying(answer.error()) || attempt > r.max_retries) {
      return Failed(answer.error(), kFetchFailed);
    }
    auto wait = retryWait(p, answer.error(), attempt);
    logger::Warn()
        .Str("server", p.info.GameServer)
        .Int("poolType", poolType)
        .Int("page", page)
        .Int("attempt", attempt)
        .Int("waitMs", wait.count())
        .Err(Error(redact(answer.error().text, p.info.GameAccessToken)))
        .Msg("asking for the page again");
    if (p.progress.retry) {
      p.progress.retry(SyncRetryProgress{p.info.GameServer, poolType, page, attempt, wait});
    }
    bool waited =
        r.wait ? r.wait(wait, p.options.stop) : util::WaitUnlessStopped(wait, p.options.stop);
    if (!waited || p.options.stop.stop_requested()) return cancelled(poolType, page);
  }
}

// What one pool type's paging brought: the new entries, newest first, and the stored ones of the
// second where it stopped, when the new ones reach into that second.
struct Fetched {
  std::vector<request::GachaRecord> newestFirst;
  std::vector<request::GachaRecord> storedTail;
  // Past the stop, when pulls entered by hand lie below it that no synchronisation has looked
  // for: the service's entries from there down to the oldest of them (or to the list's end),
  // newest first. They confirm those pulls, and the merge stores what the store lacks of them.
  bool deep = false;
  bool deepToTheEnd = false;  // the list ended before the oldest of them
  std::vector<request::GachaRecord> deeper;
};

std::vector<ArrivingPull> arriving(std::span<const request::GachaRecord> entries) {
  std::vector<ArrivingPull> pulls;
  pulls.reserve(entries.size());
  for (const auto& e : entries) pulls.push_back(ArrivingPull{e.PoolId, e.ItemId, e.GachaTimestamp});
  return pulls;
}

// The merge's input, oldest first.
std::vector<ArrivingPull> arriving(const Fetched& f) {
  std::vector<ArrivingPull> pulls;
  pulls.reserve(f.newestFirst.size() + f.storedTail.size() + f.deeper.size());
  for (auto it = f.deeper.rbegin(); it != f.deeper.rend(); ++it) {
    pulls.push_back(ArrivingPull{it->PoolId, it->ItemId, it->GachaTimestamp});
  }
  for (auto it = f.storedTail.rbegin(); it != f.storedTail.rend(); ++it) {
    pulls.push_back(ArrivingPull{it->PoolId, it->ItemId, it->GachaTimestamp, true});
  }
  for (auto it = f.newestFirst.rbegin(); it != f.newestFirst.rend(); ++it) {
    pulls.push_back(ArrivingPull{it->PoolId, it->ItemId, it->GachaTimestamp});
  }
  return pulls;
}

// Whether every pull of a page is already stored by the merge rule. Without it, a newest stored
// pull that the service does not list (one imported from elsewhere, made by hand, or one the
// service lost) would never stop the paging, and every synchronisation would fetch the whole
// history. A page that lists only pulls newer than the latest stored one cannot be stored, so
// the usual new page costs no query. Pulls entered by hand do not count as stored here: the
// service has not listed them, so a page that matches them is one to fetch on past (and to
// confirm them with), never a reason to stop.
Step<bool> pageIsStored(db::Database& db, std::int64_t userId, std::int64_t poolType,
                        const model::Record& stop, std::span<const request::GachaRecord> page) {
  if (page.empty() || stop == model::Record{}) return false;
  auto [oldest, newest] = std::ranges::minmax(
      page | std::views::transform([](const auto& e) { return e.GachaTimestamp; }));
  if (oldest > stop.Timestamp) return false;
  auto conn = db.Acquire();
  if (!conn) return Failed(conn.error(), kLatestFailed);
  auto stored = db::ListRecordsBetween(**conn, userId, poolType, oldest, newest);
  if (!stored) return Failed(stored.error(), kLatestFailed);
  auto marks = db::ListManualMarks(**conn, userId, poolType);
  if (!marks) return Failed(marks.error(), kLatestFailed);
  std::erase_if(*stored, [&](const model::Record& r) {
    return std::ranges::find(*marks, r.Id, &db::ManualMark::RecordId) != marks->end();
  });
  return AllStored(std::move(*stored), arriving(page));
}

// One pool type's paging: the entries newer than what is stored, newest first, as the service
// lists them across its pages: up to the stop mark, or up to the first page that is stored whole.
// A service whose paging never ends (a token it answered before, or more pages than any history
// has) fails rather than fetching for ever. Each step of the walk is a method; what the walk has
// seen so far is its state. Run once.
class PoolTypeWalk {
 public:
  PoolTypeWalk(Paging& p, db::Database& db, std::int64_t userId, std::int64_t poolType,
               const model::Record& stop, std::optional<std::int64_t> deepTo)
      : p_(p), db_(db), userId_(userId), poolType_(poolType), stop_(stop), deepTo_(deepTo) {}
  PoolTypeWalk(const PoolTypeWalk&) = delete;
  PoolTypeWalk& operator=(const PoolTypeWalk&) = delete;

  Step<Fetched> Run();

 private:
  void report() const;
  std::string servedAgain(const std::vector<request::GachaRecord>& list);
  Step<request::GachaRecordListData> nextPage();
  Step<void> turnPage(request::GachaRecordListData& answer);
  Step<void> withinBound(std::size_t pulls) const;
  Step<std::size_t> collectStoredTail(request::GachaRecordListData& answer, std::size_t from);
  Step<Fetched> stopAt(request::GachaRecordListData answer, std::size_t from);
  Step<Fetched> deepen(request::GachaRecordListData answer, std::size_t from);

  Paging& p_;
  db::Database& db_;
  const std::int64_t userId_;
  const std::int64_t poolType_;
  const model::Record& stop_;
  const std::optional<std::int64_t> deepTo_;

  Fetched fetched_;
  std::vector<request::GachaRecord>& entries_ = fetched_.newestFirst;
  std::unordered_set<std::string> seenTokens_;
  std::string next_;  // the token of the page to ask for next; empty for the first
  int page_ = 0;      // the number of the page last asked for, from 1
  // What servedAgain compares a page with.
  std::optional<std::int64_t> oldestSoFar_;
  std::vector<request::GachaRecord> previousPage_;
};

void PoolTypeWalk::report() const {
  if (p_.progress.page) {
    p_.progress.page(SyncPageProgress{p_.info.GameServer, poolType_, page_,
                                      static_cast<std::int64_t>(entries_.size())});
  }
}

// Across its pages the service lists a pool type newest first. A page served again (the one
// before under a new token, or the first under a token of its own) would put its pulls into the
// batch twice, where the merge can no longer tell them from pulls made in one second, so the
// walk fails instead. Such a page lists a pull newer than one before it or, when a second fills
// the pages on both sides, repeats the page before it entry for entry. Answers why the page is
// one served again, or nothing.
std::string PoolTypeWalk::servedAgain(const std::vector<request::GachaRecord>& list) {
  if (!list.empty() && list == previousPage_) return "it repeats the page before it";
  for (const auto& e : list) {
    if (oldestSoFar_ && e.GachaTimestamp > *oldestSoFar_) {
      return "it lists a pull of " + std::to_string(e.GachaTimestamp) + " after one of " +
             std::to_string(*oldestSoFar_);
    }
    oldestSoFar_ = e.GachaTimestamp;
  }
  previousPage_ = list;
  return {};
}

// The next page after next_. A service whose paging never ends (a token it answered before, or
// more pages than any history has) fails rather than fetching for ever.
Step<request::GachaRecordListData> PoolTypeWalk::nextPage() {
  if (++page_ > p_.limits.max_pages) {
    return Failed(
        Error("the record service still had pages after " + std::to_string(p_.limits.max_pages) +
              " pages of pool type " + std::to_string(poolType_)),
        kFetchFailed);
  }
  if (!next_.empty() && !seenTokens_.insert(next_).second) {
    return Failed(
        Error("the record service repeated a paging token at page " + std::to_string(page_ - 1) +
              " of pool type " + std::to_string(poolType_) + ", so its paging would never end"),
        kFetchFailed);
  }
  auto answer = fetchPage(p_, poolType_, next_, page_);
  if (!answer) return answer;
  if (auto again = servedAgain(answer->RecordList); !again.empty()) {
    return Failed(Error("the record service served a page again: page " + std::to_string(page_) +
                        " of pool type " + std::to_string(poolType_) + ", where " + again),
                  kFetchFailed);
  }
  return answer;
}

// Replaces answer with the page after it, reported.
Step<void> PoolTypeWalk::turnPage(request::GachaRecordListData& answer) {
  next_ = std::move(answer.Next);
  auto more = nextPage();
  if (!more) return std::unexpected(std::move(more.error()));
  report();
  answer = std::move(*more);
  return {};
}

Step<void> PoolTypeWalk::withinBound(std::size_t pulls) const {
  if (pulls <= p_.limits.max_pulls) return {};
  return Failed(Error("the record service listed more than " + std::to_string(p_.limits.max_pulls) +
                      " pulls of pool type " + std::to_string(poolType_)),
                kFetchFailed);
}

// When the new entries reach into the second the paging stops in, the entries of that second
// from `from` in answer on are what the store holds of it; the merge needs them to tell a pull
// listed twice in one second (a ten-pull may hold an item twice) from its stored twin, even when
// the second goes on to the next page. Leaves answer at the page where that second ends and
// answers the place in it after the second.
Step<std::size_t> PoolTypeWalk::collectStoredTail(request::GachaRecordListData& answer,
                                                  std::size_t from) {
  const std::int64_t t = entries_.back().GachaTimestamp;
  for (;;) {
    const auto& list = answer.RecordList;
    std::size_t i = from;
    while (i < list.size() && list[i].GachaTimestamp == t) fetched_.storedTail.push_back(list[i++]);
    if (i < list.size() || answer.Next.empty()) return i;
    if (auto r = turnPage(answer); !r) return std::unexpected(std::move(r.error()));
    from = 0;
  }
}

// Paging stops at `from` in answer: everything from there on is stored.
Step<Fetched> PoolTypeWalk::stopAt(request::GachaRecordListData answer, std::size_t from) {
  report();
  if (!entries_.empty()) {
    auto after = collectStoredTail(answer, from);
    if (!after) return std::unexpected(std::move(after.error()));
    from = *after;
  }
  if (!deepTo_) return std::move(fetched_);
  return deepen(std::move(answer), from);
}

// Past the stop, down to deepTo_: every entry from `from` in answer on, page after page, until a
// page reaches below deepTo_ or the list ends.
Step<Fetched> PoolTypeWalk::deepen(request::GachaRecordListData answer, std::size_t from) {
  fetched_.deep = true;
  for (;;) {
    const auto& list = answer.RecordList;
    fetched_.deeper.insert(fetched_.deeper.end(), list.begin() + static_cast<std::ptrdiff_t>(from),
                           list.end());
    if (auto r = withinBound(fetched_.deeper.size()); !r) return std::unexpected(r.error());
    if (!list.empty() && list.back().GachaTimestamp < *deepTo_) return std::move(fetched_);
    if (answer.Next.empty()) {
      fetched_.deepToTheEnd = true;
      return std::move(fetched_);
    }
    if (auto r = turnPage(answer); !r) return std::unexpected(std::move(r.error()));
    from = 0;
  }
}

Step<Fetched> PoolTypeWalk::Run() {
  for (;;) {
    auto answer = nextPage();
    if (!answer) return std::unexpected(std::move(answer.error()));
    const std::vector<request::GachaRecord>& list = answer->RecordList;
    auto mark = std::ranges::find_if(list, [&](const auto& e) { return isStopMark(e, stop_); });
    if (mark != list.end()) {
      entries_.insert(entries_.end(), list.begin(), mark);
      // The place is taken before the answer moves into stopAt: arguments are evaluated in no
      // fixed order, and a moved-from list has no entries to count from.
      const auto from = static_cast<std::size_t>(mark - list.begin());
      return stopAt(std::move(*answer), from);
    }
    auto known = pageIsStored(db_, userId_, poolType_, stop_, list);
    if (!known) return std::unexpected(std::move(known.error()));
    if (*known) return stopAt(std::move(*answer), 0);
    entries_.insert(entries_.end(), list.begin(), list.end());
    if (auto r = withinBound(entries_.size()); !r) return std::unexpected(r.error());
    report();
    if (answer->Next.empty()) return std::move(fetched_);
    next_ = std::move(answer->Next);
  }
}

// Stores the new pulls of one pool type in one write transaction, whole or not at all. The user
// row and the stored records of the batch's times are read inside it, and the batch is merged with
// them: only the pulls the store does not hold are added, numbered after the stored ones of their
// second. So a pull is stored once, whatever the store held when the pages were fetched: pulls
// imported from elsewhere, or stored meanwhile by another process (or another window on the same
// file). A fetched pull that matches one entered by hand confirms it: the pull stays as stored and
// loses its mark. Answers how many were stored and how many were confirmed.
struct Stored {
  size_t added = 0;
  size_t confirmed = 0;
};

// The merge of a batch with a store that holds pulls entered by hand in this pool type.
Result<std::vector<model::Record>> mergeConfirming(db::Connection& conn,
                                                   std::vector<model::Record> known,
                                                   std::vector<ArrivingPull> pulls,
                                                   std::int64_t userId, std::int64_t poolType,
                                                   const std::vector<db::ManualMark>& marks,
                                                   size_t& confirmed) {
  auto merged = MergePulls(std::move(known), std::move(pulls), userId, poolType, std::nullopt);
  if (!merged) return Fail(merged.error());
  for (const auto& match : merged->matched) {
    const std::uint64_t recordId = match.second;
    if (std::ranges::find(marks, recordId, &db::ManualMark::RecordId) == marks.end()) continue;
    if (auto r = db::DeleteManualMark(conn, userId, poolType, recordId); !r) return Fail(r.error());
    ++confirmed;
  }
  return std::move(merged->added);
}

Step<Stored> storeBatch(db::Database& db, const GameUserInfo& info, std::int64_t poolType,
                        const Fetched& fetched) {
  auto conn = db.Acquire();
  if (!conn) return Failed(conn.error(), kInsertFailed);
  ErrorId failed = kInsertFailed;
  size_t stored = 0;
  size_t confirmed = 0;
  std::vector<ArrivingPull> pulls = arriving(fetched);
  std::int64_t oldest = 0, newest = 0;
  if (!pulls.empty()) {
    auto times = std::ranges::minmax(
        pulls | std::views::transform([](const ArrivingPull& p) { return p.Timestamp; }));
    oldest = times.min;
    newest = times.max;
  }
  auto done = db::InTransaction(**conn, [&]() -> Result<void> {
    auto user = UserIdFor(**conn, info, FoundUser::Keep);
    if (!user) {
      failed = user.error().what;
      return Fail(std::move(user.error().underlying));
    }
    const std::int64_t userId = user->id;
    failed = kLatestFailed;
    if (fetched.deep) {
      // Looked for once: the service only drops its oldest pulls, so a pull entered by hand that
      // it did not list down there now, it never will.
      const std::int64_t from = fetched.deepToTheEnd || fetched.deeper.empty()
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : fetched.deeper.back().GachaTimestamp;
      if (auto r = db::MarkChecked(**conn, userId, poolType, from); !r) return r;
    }
    if (pulls.empty()) return {};
    auto known = db::ListRecordsBetween(**conn, userId, poolType, oldest, newest);
    if (!known) return Fail(known.error());
    auto marks = db::ListManualMarks(**conn, userId, poolType);
    if (!marks) return Fail(marks.error());
    failed = kInsertFailed;
    auto batch = marks->empty() ? UnmatchedPulls(std::move(*known), std::move(pulls), userId,
                                                 poolType, std::nullopt)
                                : mergeConfirming(**conn, std::move(*known), std::move(pulls),
                                                  userId, poolType, *marks, confirmed);
    if (!batch) return Fail(batch.error());
    if (batch->empty()) return {};
    if (auto r = db::InsertRecordRows(**conn, *batch); !r) return r;
    stored = batch->size();
    return {};
  });
  if (!done) return Failed(done.error(), failed);
  return Stored{stored, confirmed};
}

// One pool type's batch, stored while the next pool type's pages are fetched: a commit waits for
// the disk as a page waits for the network. Batches are still stored, logged and added to the
// result one pool type after another, and the first failure in that order is the one answered,
// so the outcome is that of storing each batch before fetching on. A stored batch is reported as
// soon as it is committed, from the thread that stored it.
class BackgroundStore {
 public:
  BackgroundStore(db::Database& db, const GameUserInfo& info, SyncResult& result,
                  const SyncProgress& progress)
      : db_(db), info_(info), result_(result), progress_(progress) {}
  // A store still running when the synchronisation ends (a failure) is waited for: it uses the
  // database and the account.
  ~BackgroundStore() {
    if (storing_.valid()) storing_.wait();
  }

  bool Holds(std::int64_t poolType) const { return storing_.valid() && poolType_ == poolType; }

  void Start(std::int64_t poolType, Fetched fetched) {
    poolType_ = poolType;
    storing_ = std::async(std::launch::async, [this, poolType, batch = std::move(fetched)] {
      auto stored = storeBatch(db_, info_, poolType, batch);
      if (stored && stored->added > 0 && progress_.stored) {
        progress_.stored(SyncStoredProgress{info_.GameServer, poolType,
                                            static_cast<std::int64_t>(stored->added)});
      }
      return stored;
    });
  }

  // Waits for the batch in progress, if any, then logs it and adds it to the result.
  Step<void> Finish() {
    if (!storing_.valid()) return {};
    auto stored = storing_.get();
    if (!stored) return std::unexpected(stored.error());
    result_.Confirmed += static_cast<std::int64_t>(stored->confirmed);
    if (stored->added == 0) return {};
    const auto count = static_cast<std::int64_t>(stored->added);
    logger::Info()
        .Str("server", info_.GameServer)
        .Uint("uid", info_.Uid)
        .Int("poolType", poolType_)
        .Int("count", count)
        .Msg();
    result_.DiffList.push_back(SyncDiff{poolType_, count});
    return {};
  }

 private:
  db::Database& db_;
  const GameUserInfo& info_;
  SyncResult& result_;
  const SyncProgress& progress_;
  std::int64_t poolType_ = 0;
  std::future<Step<Stored>> storing_;
};

// A callback that never runs two at once with the others serialised through the same mutex: the
// reports come from the synchronisation's thread and from the one storing a batch.
template <class Report>
std::function<void(const Report&)> serialised(const std::function<void(const Report&)>& report,
                                              std::mutex& reporting) {
  if (!report) return {};
  return [&report, &reporting](const Report& r) {
    std::lock_guard lock(reporting);
    report(r);
  };
}

// One run of SyncRecords: the user row, the pool types the tables list, then each pool type's
// walk, its batch stored while the next one's pages are fetched. Each step is a method.
class Synchronisation {
 public:
  Synchronisation(db::Database& db, const GameUserInfo& info, const request::ClientOptions& options,
                  const SyncLimits& limits, const SyncProgress& progress)
      : db_(db),
        info_(info),
        options_(options),
        serial_{serialised(progress.page, reporting_), serialised(progress.stored, reporting_),
                serialised(progress.retry, reporting_)},
        result_{info.GameServer, info.Uid, {}},
        storing_(db, info, result_, serial_),
        paging_{info, options, limits, serial_} {}
  Synchronisation(const Synchronisation&) = delete;
  Synchronisation& operator=(const Synchronisation&) = delete;

  Result<SyncResult> Run();

 private:
  Result<SyncResult> answer(const Failure& f) const;
  Result<SyncResult> answerAfterStoring(const Failure& f);
  Step<void> visit(std::int64_t poolType);
  Step<model::Record> stopFor(std::int64_t poolType);
  Step<std::optional<std::int64_t>> deepToFor(std::int64_t poolType, const model::Record& stop);

  db::Database& db_;
  const GameUserInfo& info_;
  const request::ClientOptions& options_;
  std::mutex reporting_;  // held by each report of serial_
  SyncProgress serial_;
  SyncResult result_;
  BackgroundStore storing_;
  Paging paging_;
  UserRow user_;
  std::unordered_set<std::int64_t> visited_;  // pool types visited, while user_ is new
};

// Logs a failure and answers the error it met, named by the step that met it; the caller words
// it for the page.
Result<SyncResult> Synchronisation::answer(const Failure& f) const {
  Error met(redact(f.underlying.text, info_.GameAccessToken), f.underlying.kind);
  if (met.kind == ErrorKind::Cancelled) {
    // The player's choice (or the program ending), not a fault.
    logger::Info()
        .Str("server", info_.GameServer)
        .Uint("uid", info_.Uid)
        .Str("reason", met.text)
        .Msg(kCancelled);
    return FailNamed(std::move(met), ErrorId::Cancelled);
  }
  logger::Error().Err(met).Msg();
  const ErrorId what = met.kind == ErrorKind::Full ? ErrorId::DiskFull : f.what;
  return FailNamed(std::move(met), what);
}

// A failure answers only once the batch before it is stored: that one came first.
Result<SyncResult> Synchronisation::answerAfterStoring(const Failure& f) {
  if (auto r = storing_.Finish(); !r) return answer(r.error());
  return answer(f);
}

// Without a stored record a blank one (time 0, item 0) marks the stop: every page is fetched. A
// user made by this synchronisation has none, but for what it stored itself: its first
// synchronisation reads nothing here (pulls another process may store meanwhile are found by the
// merge when the batch is stored).
Step<model::Record> Synchronisation::stopFor(std::int64_t poolType) {
  if (user_.created && visited_.insert(poolType).second) return model::Record{};
  auto latest = latestListed(db_, user_.id, poolType);
  if (!latest) return Failed(latest.error(), kLatestFailed);
  return latest->value_or(model::Record{});
}

// Pulls entered by hand below the stop that no synchronisation has looked for yet: the paging
// goes on down to the oldest of them, once.
Step<std::optional<std::int64_t>> Synchronisation::deepToFor(std::int64_t poolType,
                                                             const model::Record& stop) {
  if (stop == model::Record{}) return std::optional<std::int64_t>{};
  auto unchecked = oldestUnchecked(db_, user_.id, poolType, stop.Timestamp);
  if (!unchecked) return Failed(unchecked.error(), kLatestFailed);
  return *unchecked;
}

// One pool type: its new pages fetched, then stored in the background. A failure of the batch
// before it is this step's failure too: the caller answers that one first.
Step<void> Synchronisation::visit(std::int64_t poolType) {
  // A pool type the table lists again starts from what its earlier visit stores.
  if (storing_.Holds(poolType)) {
    if (auto r = storing_.Finish(); !r) return r;
  }
  auto stop = stopFor(poolType);
  if (!stop) return std::unexpected(std::move(stop.error()));
  auto deepTo = deepToFor(poolType, *stop);
  if (!deepTo) return std::unexpected(std::move(deepTo.error()));
  auto fetched = PoolTypeWalk(paging_, db_, user_.id, poolType, *stop, *deepTo).Run();
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  if (fetched->newestFirst.empty() && !fetched->deep) return {};
  if (auto r = storing_.Finish(); !r) return r;
  storing_.Start(poolType, std::move(*fetched));
  return {};
}

Result<SyncResult> Synchronisation::Run() {
  if (options_.stop.stop_requested()) {
    return answer(
        Failure{Error("cancelled before it began", ErrorKind::Cancelled), ErrorId::Cancelled});
  }
  auto user = findOrCreateUser(db_, info_);
  if (!user) return answer(user.error());
  user_ = *user;
  // The tables of the directory just discovered: the stored one may be from before a move.
  auto poolTypes = GetGachaPoolTypeList(info_.GameDataDir);
  if (!poolTypes) return answer(Failure{poolTypes.error(), kPoolTypesFailed});
  for (std::int64_t poolType : *poolTypes) {
    // Finish has handed over a failed batch already: answerAfterStoring finds none left.
    if (auto r = visit(poolType); !r) return answerAfterStoring(r.error());
  }
  if (auto r = storing_.Finish(); !r) return answer(r.error());
  return std::move(result_);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SyncDiff& d) {
  j = nlohmann::ordered_json::object();
  j["PoolType"] = d.PoolType;
  j["Count"] = d.Count;
}

void to_json(nlohmann::ordered_json& j, const SyncResult& r) {
  j = nlohmann::ordered_json::object();
  j["Server"] = r.Server;
  j["Uid"] = r.Uid;
  if (r.DiffList.empty()) {
    j["DiffList"] = nullptr;
  } else {
    j["DiffList"] = r.DiffList;
  }
}

Result<SyncResult> SyncRecords(db::Database& db, const GameUserInfo& info,
                               const request::ClientOptions& options, const SyncLimits& limits,
                               const SyncProgress& progress) {
  std::lock_guard lock(syncMutex());
  return Synchronisation(db, info, options, limits, progress).Run();
}

}  // namespace tallyglass::service
