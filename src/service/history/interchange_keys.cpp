// The names of the interchange file's keys (see the header), and the check that the inlined
// lookup finds each of them.
#include "service/history/interchange_keys.h"

#include <array>
#include <utility>

namespace tallyglass::service {
namespace {

constexpr std::array<std::pair<InterchangeKey, std::string_view>, 19> kKeys = {{
    {InterchangeKey::Info, "info"},
    {InterchangeKey::Gfl2, "gfl2"},
    {InterchangeKey::ExportApp, "export_app"},
    {InterchangeKey::ExportAppVersion, "export_app_version"},
    {InterchangeKey::ExportTimestamp, "export_timestamp"},
    {InterchangeKey::Version, "version"},
    {InterchangeKey::Uid, "uid"},
    {InterchangeKey::Server, "server"},
    {InterchangeKey::Timezone, "timezone"},
    {InterchangeKey::Lang, "lang"},
    {InterchangeKey::List, "list"},
    {InterchangeKey::PoolType, "pool_type"},
    {InterchangeKey::PoolId, "pool_id"},
    {InterchangeKey::ItemId, "item_id"},
    {InterchangeKey::Timestamp, "timestamp"},
    {InterchangeKey::Time, "time"},
    {InterchangeKey::Manual, "manual"},
    {InterchangeKey::ManualId, "manual_id"},
    {InterchangeKey::Removed, "removed"},
}};

// Every name of the table is found by InterchangeKeyOf, and as its own key.
static_assert([] {
  for (const auto& [key, name] : kKeys) {
    if (InterchangeKeyOf(name) != key) return false;
  }
  return true;
}());

}  // namespace

std::string_view InterchangeKeyName(InterchangeKey key) {
  for (const auto& [k, name] : kKeys) {
    if (k == key) return name;
  }
  return "?";
}

}  // namespace tallyglass::service
