// Pulls entered by hand, from the page: the choices its form offers (GetManualOptions), adding
// (AddPulls) and removing (RemovePulls). The App methods are declared in app.h and defined in
// manual_pulls.cpp, over service/history/manual_pulls.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handler/json_codec.h"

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

}  // namespace tallyglass::handler
