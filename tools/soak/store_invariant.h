// What the soak asks of the store after every round: the file is whole (integrity_check says
// "ok"), the account has at most one user row, and each pool type holds a prefix of its history,
// oldest first, in the service's order, with the Id the rule gives every pull (its time's digits,
// then its place within that second over the whole history, three digits). Nothing doubled,
// nothing out of order, nothing of a pool type or an account that does not exist.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fake_record_service.h"

namespace tallyglass::soak {

struct StoreView {
  std::vector<std::string> violations;  // empty: the invariant holds
  // Pulls stored per pool type.
  std::map<std::int64_t, std::size_t> stored;
};

// Reads the store at path (a missing file is an empty store). It opens the file for writing, as
// the next program would, so that a journal a killed process left behind is rolled back first.
// histories: each pool type's whole history, oldest first. uid and server name the account.
StoreView CheckStore(const std::string& path, std::uint64_t uid, const std::string& server,
                     const std::map<std::int64_t, std::vector<fake::Pull>>& histories);

// The Id of each pull of an oldest-first history by the rule.
std::vector<std::uint64_t> RuleIds(const std::vector<fake::Pull>& oldest_first);

}  // namespace tallyglass::soak
