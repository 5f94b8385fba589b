#include "service/history/merge.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tallyglass::service {
namespace {

// Stored records by time, then Id; arriving pulls by time, keeping their order within a second.
void order(std::vector<model::Record>& stored, std::vector<ArrivingPull>& pulls) {
  auto storedKey = [](const model::Record& r) {
    return std::pair(r.Timestamp, static_cast<std::int64_t>(r.Id));
  };
  auto byTime = [](const ArrivingPull& p) { return p.Timestamp; };
  if (!std::ranges::is_sorted(stored, {}, storedKey)) std::ranges::sort(stored, {}, storedKey);
  if (!std::ranges::is_sorted(pulls, {}, byTime)) std::ranges::stable_sort(pulls, {}, byTime);
}

// The seconds that the pulls cover, one after another, each with its pulls [f, fEnd) and the
// stored records of the same second [s, sEnd). Both lists must be in time order.
class Seconds {
 public:
  Seconds(const std::vector<model::Record>& stored, const std::vector<ArrivingPull>& pulls)
      : stored_(stored), pulls_(pulls) {}

  // Moves to the next second; false when the pulls are done.
  bool Next() {
    f = fEnd;
    s = sEnd;
    if (f >= pulls_.size()) return false;
    t = pulls_[f].Timestamp;
    while (fEnd < pulls_.size() && pulls_[fEnd].Timestamp == t) ++fEnd;
    while (s < stored_.size() && stored_[s].Timestamp < t) ++s;
    sEnd = s;
    while (sEnd < stored_.size() && stored_[sEnd].Timestamp == t) ++sEnd;
    taken_.assign(sEnd - s, 0);
    return true;
  }

  // Takes the first stored record of this second, not taken yet, with the pull's pool id and
  // item id; false when there is none.
  bool Match(const ArrivingPull& p) { return MatchAt(p) != kNone; }
  // The same, answering the stored record's place (kNone: none).
  std::size_t MatchAt(const ArrivingPull& p) {
    for (std::size_t k = s; k < sEnd; ++k) {
      if (!taken_[k - s] && stored_[k].PoolId == p.PoolId && stored_[k].ItemId == p.ItemId) {
        taken_[k - s] = 1;
        return k;
      }
    }
    return kNone;
  }
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::int64_t t = 0;
  std::size_t f = 0, fEnd = 0, s = 0, sEnd = 0;

 private:
  const std::vector<model::Record>& stored_;
  const std::vector<ArrivingPull>& pulls_;
  std::vector<char> taken_;
};

}  // namespace

std::uint64_t RecordId(std::int64_t timestamp, std::int64_t sequence) {
  // Every real case: three digits of sequence after a time that leaves room for them. An import
  // numbers a hundred thousand pulls, so the digits are not written out for these.
  if (timestamp >= 0 && sequence >= 0 && sequence < 1000 &&
      static_cast<std::uint64_t>(timestamp) <= (UINT64_MAX - 999) / 1000) {
    return static_cast<std::uint64_t>(timestamp) * 1000 + static_cast<std::uint64_t>(sequence);
  }
  char digits[48];
  std::snprintf(digits, sizeof digits, "%" PRId64 "%03" PRId64, timestamp, sequence);
  return std::strtoull(digits, nullptr, 10);
}

std::optional<std::int64_t> RecordSequence(std::uint64_t id, std::int64_t timestamp) {
  if (timestamp < 0) return std::nullopt;
  // The usual case, sequences below 1000: the id is timestamp × 1000 + sequence.
  const auto t = static_cast<std::uint64_t>(timestamp);
  if (t <= UINT64_MAX / 1000 - 1 && id >= t * 1000 && id < t * 1000 + 1000) {
    return static_cast<std::int64_t>(id - t * 1000);
  }
  // Longer sequences: the time's digits, then at least four more.
  std::string digits = std::to_string(id);
  std::string time = std::to_string(timestamp);
  if (!digits.starts_with(time) || digits.size() < time.size() + 4 || digits[time.size()] == '0') {
    return std::nullopt;
  }
  std::int64_t sequence = 0;
  const char* begin = digits.data() + time.size();
  const char* end = digits.data() + digits.size();
  if (auto [at, ec] = std::from_chars(begin, end, sequence); ec != std::errc() || at != end) {
    return std::nullopt;
  }
  return sequence;
}

Result<std::vector<model::Record>> UnmatchedPulls(std::vector<model::Record> stored,
                                                  std::vector<ArrivingPull> pulls,
                                                  std::int64_t user_id, std::int64_t pool_type,
                                                  std::optional<std::int64_t> max_sequence) {
  order(stored, pulls);
  std::vector<model::Record> added;
  for (Seconds second(stored, pulls); second.Next();) {
    const std::int64_t t = second.t;
    // A second with nothing stored is numbered as the first second of a batch: the record before
    // it counts as time 0, sequence 0, so a pull at time 0 begins at 1.
    std::int64_t next = t == 0 ? 1 : 0;
    for (std::size_t k = second.s; k < second.sEnd; ++k) {
      if (auto seq = RecordSequence(stored[k].Id, t)) next = std::max(next, *seq + 1);
    }
    for (std::size_t i = second.f; i < second.fEnd; ++i) {
      const ArrivingPull& p = pulls[i];
      if (second.Match(p) || p.AlreadyStored) continue;
      if (max_sequence && next > *max_sequence) {
        return Fail("pool type " + std::to_string(pool_type) + " would hold more than " +
                    std::to_string(*max_sequence + 1) + " pulls at the time " + std::to_string(t));
      }
      added.push_back(model::Record{RecordId(t, next), user_id, pool_type, p.PoolId, p.ItemId, t});
      ++next;
    }
  }
  return added;
}

Result<MergeOutcome> MergePulls(std::vector<model::Record> stored, std::vector<ArrivingPull> pulls,
                                std::int64_t user_id, std::int64_t pool_type,
                                std::optional<std::int64_t> max_sequence) {
  for (std::size_t i = 0; i < pulls.size(); ++i) pulls[i].Index = i;
  order(stored, pulls);
  MergeOutcome out;
  for (Seconds second(stored, pulls); second.Next();) {
    const std::int64_t t = second.t;
    std::int64_t next = t == 0 ? 1 : 0;
    for (std::size_t k = second.s; k < second.sEnd; ++k) {
      if (auto seq = RecordSequence(stored[k].Id, t)) next = std::max(next, *seq + 1);
    }
    for (std::size_t i = second.f; i < second.fEnd; ++i) {
      const ArrivingPull& p = pulls[i];
      if (std::size_t k = second.MatchAt(p); k != Seconds::kNone) {
        out.matched.emplace_back(p.Index, stored[k].Id);
        continue;
      }
      if (p.AlreadyStored) continue;
      if (max_sequence && next > *max_sequence) {
        return Fail("pool type " + std::to_string(pool_type) + " would hold more than " +
                    std::to_string(*max_sequence + 1) + " pulls at the time " + std::to_string(t));
      }
      out.added.push_back(
          model::Record{RecordId(t, next), user_id, pool_type, p.PoolId, p.ItemId, t});
      out.addedFrom.push_back(p.Index);
      ++next;
    }
  }
  return out;
}

bool AllStored(std::vector<model::Record> stored, std::vector<ArrivingPull> pulls) {
  order(stored, pulls);
  for (Seconds second(stored, pulls); second.Next();) {
    for (std::size_t i = second.f; i < second.fEnd; ++i) {
      if (!second.Match(pulls[i])) return false;
    }
  }
  return true;
}

}  // namespace tallyglass::service
