#include "service/history/history_check.h"

#include <map>
#include <span>
#include <utility>

#include "db/records.h"
#include "db/users.h"

namespace tallyglass::service {
namespace {

bool samePull(const model::Record& a, const model::Record& b) {
  return a.PoolId == b.PoolId && a.ItemId == b.ItemId;
}

// How often the second's pulls repeat one run, and the run's length; {0, 0} when they do not.
// second is ordered by Id, then as stored.
std::pair<std::size_t, std::size_t> repetition(std::span<const model::Record> second) {
  const std::size_t n = second.size();
  // Numbered on: the run, then the same run again after it (A B C A B C).
  for (std::size_t run = 1; run <= n / 2; ++run) {
    if (n % run != 0) continue;
    bool repeats = true;
    for (std::size_t i = run; i < n && repeats; ++i) repeats = samePull(second[i], second[i - run]);
    if (repeats) return {n / run, run};
  }
  // Numbered afresh: each Id stored k times over, each time with the same pull (A A B B C C).
  for (std::size_t times = n; times >= 2; --times) {
    if (n % times != 0) continue;
    bool repeats = true;
    for (std::size_t i = 0; i < n && repeats; i += times) {
      for (std::size_t j = i + 1; j < i + times && repeats; ++j) {
        repeats = second[j].Id == second[i].Id && samePull(second[j], second[i]);
      }
    }
    if (repeats) return {times, n / times};
  }
  return {0, 0};
}

}  // namespace

Result<std::vector<RepeatedSecond>> FindRepeatedSeconds(db::Database& db) {
  auto users = db::ListUsers(db);
  if (!users) return Fail(users.error());
  std::map<std::int64_t, const model::User*> byId;
  for (const model::User& u : *users) byId[u.Id] = &u;
  auto records = db::ListAllRecords(db);
  if (!records) return Fail(records.error());

  std::vector<RepeatedSecond> found;
  std::span<const model::Record> all = *records;
  for (std::size_t at = 0; at < all.size();) {
    const model::Record& first = all[at];
    std::size_t end = at + 1;
    while (end < all.size() && all[end].UserId == first.UserId &&
           all[end].PoolType == first.PoolType && all[end].Timestamp == first.Timestamp) {
      ++end;
    }
    auto [times, run] = repetition(all.subspan(at, end - at));
    if (times >= 2) {
      auto user = byId.find(first.UserId);
      RepeatedSecond r;
      if (user != byId.end()) {
        r.Uid = user->second->Uid;
        r.Server = user->second->GameServer;
      }
      r.PoolType = first.PoolType;
      r.Timestamp = first.Timestamp;
      r.Pulls = static_cast<std::int64_t>(end - at);
      r.Run = static_cast<std::int64_t>(run);
      r.Times = static_cast<std::int64_t>(times);
      found.push_back(std::move(r));
    }
    at = end;
  }
  return found;
}

}  // namespace tallyglass::service
