// What an export reads, whatever its format: the accounts asked for, each with its pulls and the
// lookups that name and rank them. export.cpp gathers them from the store and writes the JSON and
// CSV; export_xlsx.cpp writes the workbook from the same. Plain values, read only once gathered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/record.h"
#include "model/user.h"
#include "service/statistics/game_tables.h"
#include "service/statistics/rarity.h"

namespace tallyglass::service {

// One account with its pulls and the lookups that name and rank them.
struct AccountExport {
  model::User user;
  int timezone = 0;
  std::string namesLang;               // the language the names are in; "" when there are none
  std::vector<model::Record> records;  // by pool type, then ascending id
  std::shared_ptr<const LangDataMap> texts;   // null: no names
  std::shared_ptr<const ItemDataMap> items;   // null: no names, no ranks
  std::shared_ptr<const GachaPoolMap> pools;  // null: no ranks
  // Pulls entered by hand and not confirmed, by (pool type, record id): their entry ids.
  std::map<std::pair<std::int64_t, std::uint64_t>, std::string> manual;
  std::vector<std::string> removed;  // ids of entries made by hand and removed since
};

struct Gathered {
  std::string lang;  // the page language asked for
  std::vector<AccountExport> accounts;
};

// What the account's lookups say of one pull: its name (nullptr: none known), its rank, and for
// a five-star whether it was not its pool's featured item.
struct PullFacts {
  const std::string* name = nullptr;
  Rank rank = Rank::None;
  bool nonUp = false;
};

PullFacts FactsOf(const AccountExport& a, const model::Record& r);

}  // namespace tallyglass::service
