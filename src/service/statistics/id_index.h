// A read-only map from id to a row that stays inside its decoded table. The big tables (tens of
// thousands of items, a hundred thousand texts and more) are not copied into node-based maps: the
// decoded table is kept as it is, and an index of (id, row) pairs plus an open-addressing hash of
// positions points into it. Building it is one pass over the rows; finding an id is a probe or two.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tallyglass::service {

template <class V>
class IdIndex {
 public:
  using Entry = std::pair<std::int64_t, const V*>;

  IdIndex() = default;
  // entries in table order, pointing into what owner keeps alive. When an id occurs more than
  // once, the later row wins.
  IdIndex(std::shared_ptr<const void> owner, std::vector<Entry> entries)
      : owner_(std::move(owner)), entries_(std::move(entries)) {
    size_t capacity = std::bit_ceil(entries_.size() * 2 + 2);
    shift_ = 64 - std::countr_zero(capacity);
    slots_.assign(capacity, 0);
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      std::uint32_t& slot = slots_[Probe(entries_[i].first)];
      if (slot) {
        entries_[slot - 1].second = entries_[i].second;  // a later row with the same id
      } else {
        entries_[kept] = entries_[i];
        slot = static_cast<std::uint32_t>(++kept);
      }
    }
    entries_.resize(kept);
  }

  // The row of id, or nullptr.
  const V* Find(std::int64_t id) const {
    std::uint32_t slot = slots_[Probe(id)];
    return slot ? entries_[slot - 1].second : nullptr;
  }
  bool contains(std::int64_t id) const { return Find(id) != nullptr; }
  size_t size() const { return entries_.size(); }
  // Entries in table order (first occurrence of each id).
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  // The slot that holds id's position, or the empty slot where it would go. The table is at
  // most half full, so the probe ends.
  size_t Probe(std::int64_t id) const {
    size_t mask = slots_.size() - 1;
    size_t at =
        static_cast<size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> shift_);
    for (;; at = (at + 1) & mask) {
      std::uint32_t slot = slots_[at];
      if (!slot || entries_[slot - 1].first == id) return at;
    }
  }

  std::shared_ptr<const void> owner_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_ =
      std::vector<std::uint32_t>(2, 0);  // 0: empty, else 1 + position
  int shift_ = 63;                       // 64 - log2(slots_.size())
};

}  // namespace tallyglass::service
