#include "service/history/carried_names.h"

#include <charconv>
#include <map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "db/users.h"
#include "logger/logger.h"
#include "service/history/interchange_csv.h"

namespace tallyglass::service {
namespace {

// One account of an import file, with the names and ranks the file gives for its items.
struct CarriedAccount {
  std::uint64_t Uid = 0;
  std::string Server;
  std::string Lang;                    // the file's language of the names; "" when unsaid
  std::vector<db::CarriedName> Names;  // one per item, the last the file gives
};

template <class T>
bool decimal(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Adds one pull's name and rank to its account's names, the item's last one winning.
void addName(std::map<std::int64_t, db::CarriedName>& names, std::string_view item,
             std::string_view name, std::string_view rank) {
  db::CarriedName n;
  if (name.empty() || !decimal(item, n.ItemId) || !decimal(rank, n.Rank)) return;
  if (n.Rank < 3 || n.Rank > 5) return;
  n.Name = std::string(name);
  names[n.ItemId] = std::move(n);
}

std::vector<CarriedAccount> fromJson(std::string_view bytes) {
  std::vector<CarriedAccount> out;
  nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
  if (!doc.is_object()) return out;
  auto accounts = doc.find("gfl2");
  if (accounts == doc.end() || !accounts->is_array()) return out;
  auto text = [](const nlohmann::json& j, const char* key) -> std::string {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& a : *accounts) {
    if (!a.is_object()) continue;
    CarriedAccount account;
    if (!decimal(text(a, "uid"), account.Uid)) continue;
    account.Server = text(a, "server");
    account.Lang = text(a, "lang");
    auto list = a.find("list");
    if (list == a.end() || !list->is_array()) continue;
    std::map<std::int64_t, db::CarriedName> names;
    for (const auto& p : *list) {
      if (p.is_object()) addName(names, text(p, "item_id"), text(p, "name"), text(p, "rank"));
    }
    for (auto& [id, n] : names) account.Names.push_back(std::move(n));
    if (!account.Names.empty()) out.push_back(std::move(account));
  }
  return out;
}

std::vector<CarriedAccount> fromCsv(std::string_view bytes) {
  std::vector<CarriedAccount> out;
  std::map<std::pair<std::uint64_t, std::string>, std::map<std::int64_t, db::CarriedName>> names;
  ForEachCsvPullRow(bytes, [&](const CsvPullRow& row) {
    std::uint64_t uid = 0;
    if (!decimal(row.uid, uid)) return;
    addName(names[{uid, std::string(row.server)}], row.itemId, row.name, row.rank);
  });
  for (auto& [key, items] : names) {
    CarriedAccount account{key.first, key.second, "", {}};
    for (auto& [id, n] : items) account.Names.push_back(std::move(n));
    if (!account.Names.empty()) out.push_back(std::move(account));
  }
  return out;
}

}  // namespace

CarriedTables MakeCarriedTables(const std::vector<db::CarriedName>& carried,
                                const std::vector<std::int64_t>& alsoItems) {
  struct Owned {
    std::vector<Item> items;
    std::vector<std::string> names;
  };
  auto owned = std::make_shared<Owned>();
  std::unordered_set<std::int64_t> named;
  for (const auto& c : carried) named.insert(c.ItemId);
  std::vector<std::int64_t> unnamed;
  for (std::int64_t id : alsoItems) {
    if (named.insert(id).second) unnamed.push_back(id);
  }
  // Reserved first: the indexes point into these vectors.
  owned->items.reserve(carried.size() + unnamed.size());
  owned->names.reserve(carried.size());
  std::vector<ItemDataMap::Entry> items;
  std::vector<LangDataMap::Entry> texts;
  for (const auto& c : carried) {
    Item& item = owned->items.emplace_back();
    item.set_id(c.ItemId);
    item.set_rank(c.Rank);
    item.mutable_name()->set_id(c.ItemId);
    items.emplace_back(c.ItemId, &item);
    texts.emplace_back(c.ItemId, &owned->names.emplace_back(c.Name));
  }
  for (std::int64_t id : unnamed) {
    Item& item = owned->items.emplace_back();
    item.set_id(id);
    items.emplace_back(id, &item);
  }
  return CarriedTables{std::make_shared<const LangDataMap>(owned, std::move(texts)),
                       std::make_shared<const ItemDataMap>(owned, std::move(items))};
}

namespace {

// The accounts of an import file (the interchange file, or the CSV table) with the names and
// ranks it gives; accounts without any are left out.
std::vector<CarriedAccount> ReadCarriedNames(std::string_view bytes) {
  return IsCsvTable(bytes) ? fromCsv(bytes) : fromJson(bytes);
}

}  // namespace

Result<void> KeepCarriedNamesOf(db::Database& db, std::string_view bytes) {
  for (const CarriedAccount& account : ReadCarriedNames(bytes)) {
    auto user = db::FindUser(db, account.Uid, account.Server);
    if (!user) return Fail(user.error());
    if (!*user) continue;
    if (auto kept = db::KeepCarriedNames(db, (**user).Id, account.Lang, account.Names); !kept) {
      return kept;
    }
  }
  return {};
}

}  // namespace tallyglass::service
