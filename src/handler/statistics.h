// The statistics and the pulls of the stored accounts, from the page: "handler.App.GetPoolInfo"
// (pool_info.h), "ListPulls" (pull_list.h), "GetPoolTypes" and "GetUserList". Read only; methods
// may run concurrently on any thread. A store error is logged (level "error") and answered with
// a fixed text; a walk's own failure (an item the tables do not know) names the id, unlogged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "handler/pool_info.h"
#include "handler/pull_list.h"
#include "handler/registry.h"
#include "model/user.h"
#include "util/result.h"

namespace tallyglass::handler {

class Statistics {
 public:
  explicit Statistics(db::Database& db) : db_(db) {}

  Result<PoolInfo> GetPoolInfo(std::int64_t userId, std::int64_t poolType);
  // The same in the language given instead of the stored setting "lang". Not bound to the page:
  // for the command line.
  Result<PoolInfo> GetPoolInfoIn(std::int64_t userId, std::int64_t poolType,
                                 const std::string& lang);
  Result<PullList> ListPulls(std::int64_t userId, std::int64_t poolType);
  Result<std::vector<model::User>> GetUserList();
  // The pool types a user has pulls of, ascending: the page offers these beside its own, so a
  // pool type it has no name for still shows.
  Result<std::vector<std::int64_t>> GetPoolTypes(std::int64_t userId);

  void Bind(Registry& registry);

 private:
  db::Database& db_;
};

}  // namespace tallyglass::handler
