// Pulls entered by hand, from the page: the choices its form offers ("handler.App.
// GetManualOptions"), adding ("AddPulls") and removing ("RemovePulls"), over
// service/history/manual_pulls.h. Methods may run concurrently on any thread. A store error is
// logged (level "error") and answered with a fixed text; a refusal (an entry that does not fit,
// a pull not entered by hand) is answered with its reason, unlogged. Each change is followed by a
// backup and our file in the shared folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "handler/json_codec.h"
#include "handler/registry.h"
#include "handler/shared_folder.h"
#include "util/result.h"

namespace tallyglass::handler {

// One item a banner gives, with its name in the stored language ("" when the tables have none).
struct ManualItem {
  std::int64_t ItemId = 0;
  std::string Name;
  int Rank = 0;  // 5, 4 or 3
};

// One banner of the pool type: its id, a name made of its featured items' names ("" when it
// features none), and every item it gives, five-stars first, then by id.
struct ManualPool {
  std::int64_t PoolId = 0;
  std::string Name;
  std::vector<ManualItem> Items;
};

// {"timezone": hours east of UTC of the account's server times, "pools": [...]}, the banners
// ascending by id.
struct ManualOptions {
  int Timezone = 0;
  std::vector<ManualPool> Pools;
};

// {"Ids": [the stored record ids, in pull order]}.
struct AddedPulls {
  std::vector<std::uint64_t> Ids;
};

// {"Removed": how many went}.
struct RemovedPulls {
  std::int64_t Removed = 0;
};

void to_json(Json& j, const ManualOptions& o);
void to_json(Json& j, const AddedPulls& a);
void to_json(Json& j, const RemovedPulls& r);

class ManualPulls {
 public:
  ManualPulls(db::Database& db, SharedFolder& shared) : db_(db), shared_(shared) {}

  // The banners of a pool type with their items, for the form.
  Result<ManualOptions> GetManualOptions(std::int64_t userId, std::int64_t poolType);
  // Stores one pull or a ten-pull at timestamp (Unix seconds), the first item pulled first.
  Result<AddedPulls> AddPulls(std::int64_t userId, std::int64_t poolType, std::int64_t poolId,
                              std::int64_t timestamp, std::vector<std::int64_t> itemIds);
  // Removes pulls entered by hand, refusing with the reason (nothing removed) when any of them
  // was not.
  Result<RemovedPulls> RemovePulls(std::int64_t userId, std::int64_t poolType,
                                   std::vector<std::int64_t> recordIds);

  void Bind(Registry& registry);

 private:
  db::Database& db_;
  SharedFolder& shared_;
};

}  // namespace tallyglass::handler
