// How a pull that arrives (fetched from the record service, or read from a file) becomes a stored
// record: the Id rule, and the merge rule that keeps every pull stored once.
//
// The Id rule: a record's Id is its time's decimal digits followed by its sequence number within
// that second, at least three digits ("%d%03d"), read as an unsigned number. So ascending Ids are
// the order of the pulls, also within one second.
//
// The merge rule, per account and pool type, per second: the arriving pulls of that second are
// matched one to one with the stored records of that second by (pool id, item id); only the ones
// left unmatched are new. They are numbered after the highest stored sequence number of their
// second, in the order in which they arrived (oldest first). Stored records are never changed. So
// the same pulls arriving twice add nothing, a ten-pull is never split or doubled, and the pull
// with the highest Id stays the newest.
//
// Pure functions over values; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/record.h"
#include "util/result.h"

namespace tallyglass::service {

// The record Id of a pull at timestamp with the given sequence number within its second.
std::uint64_t RecordId(std::int64_t timestamp, std::int64_t sequence);

// The sequence number that RecordId put into id for timestamp; nullopt when id is not one that
// RecordId makes from that time.
std::optional<std::int64_t> RecordSequence(std::uint64_t id, std::int64_t timestamp);

// What identifies an arriving pull within its account and pool type.
struct ArrivingPull {
  std::int64_t PoolId = 0;
  std::int64_t ItemId = 0;
  std::int64_t Timestamp = 0;
  // Known to be stored already: it takes its stored match, if it has one, and is never added. A
  // synchronisation that stops inside a second passes the rest of that second this way, so that
  // a pull of the second that the service lists twice (a ten-pull may hold an item twice) is
  // matched with the stored record of the right one.
  bool AlreadyStored = false;
  // Where the pull stands in the list the caller gave (MergePulls fills it in).
  std::size_t Index = 0;

  bool operator==(const ArrivingPull&) const = default;
};

// The highest sequence number an import gives: three digits, so that every Id it makes has the
// time's digits and exactly three more.
inline constexpr std::int64_t kMaxImportSequence = 999;

// The records to add for pulls, which arrive oldest first (pulls of one second in the order in
// which they were made; pulls out of time order are put in time order, keeping that order within a
// second). stored: the stored records of the same account and pool type whose times the pulls
// cover (more do no harm), in any order. The answer is oldest first, with UserId and PoolType as
// given. Fails, adding nothing, when a second would need a sequence number above max_sequence
// (nullopt: no bound), naming the pool type and the time.
Result<std::vector<model::Record>> UnmatchedPulls(std::vector<model::Record> stored,
                                                  std::vector<ArrivingPull> pulls,
                                                  std::int64_t user_id, std::int64_t pool_type,
                                                  std::optional<std::int64_t> max_sequence);

// What the merge makes of each arriving pull: added (the record, and the pull's place in the list
// as given) or matched with a stored record (the pull's place and that record's id). An arriving
// pull marked AlreadyStored that matches nothing is in neither list.
struct MergeOutcome {
  std::vector<model::Record> added;  // as UnmatchedPulls answers them
  std::vector<std::size_t> addedFrom;
  std::vector<std::pair<std::size_t, std::uint64_t>> matched;
};

// UnmatchedPulls, telling which stored record each matched pull was matched with: a pull entered
// by hand is confirmed by the pull that matches it.
Result<MergeOutcome> MergePulls(std::vector<model::Record> stored, std::vector<ArrivingPull> pulls,
                                std::int64_t user_id, std::int64_t pool_type,
                                std::optional<std::int64_t> max_sequence);

// Whether every pull is already stored by the merge rule (each matched one to one with a stored
// record of its second by pool id and item id). stored as for UnmatchedPulls.
bool AllStored(std::vector<model::Record> stored, std::vector<ArrivingPull> pulls);

}  // namespace tallyglass::service
