// Checks of the stored history that find what an earlier version may have left behind. They read
// and report; they repair nothing, since what they find may also be real (a ten-pull may hold the
// same item twice).
//
// Safe on any thread; reads one consistent state of the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "util/result.h"

namespace tallyglass::service {

// One second of one account and pool type whose stored pulls are the same run of pulls stored
// Times times over, as a synchronisation of an earlier version left them when it stored a pool
// type again: either the run again after it (numbered on), or each pull again under its own Id
// (numbered afresh).
struct RepeatedSecond {
  std::uint64_t Uid = 0;
  std::string Server;
  std::int64_t PoolType = 0;
  std::int64_t Timestamp = 0;
  std::int64_t Pulls = 0;  // stored in that second
  std::int64_t Run = 0;    // pulls in the run that repeats
  std::int64_t Times = 0;  // how often it is stored, at least 2

  bool operator==(const RepeatedSecond&) const = default;
};

// The repeated seconds, by account (as stored), pool type and time.
Result<std::vector<RepeatedSecond>> FindRepeatedSeconds(db::Database& db);

}  // namespace tallyglass::service
