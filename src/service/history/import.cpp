#include "service/history/import.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "db/manual_pulls.h"
#include "db/records.h"
#include "db/users.h"
#include "logger/logger.h"
#include "service/history/backup.h"
#include "service/history/manual_pulls.h"
#include "service/history/merge.h"

namespace tallyglass::service {
namespace {

// One account of the file, its entries put together when the file lists it more than once.
struct FileAccount {
  std::uint64_t uid = 0;
  std::string server;
  std::size_t index = 0;  // where the file first lists it, for error texts
  std::map<std::int64_t, std::vector<InterchangePull>> byPoolType;  // each in the file's order
  // The pulls of byPoolType entered by hand: by pool type, their place there and entry id.
  std::map<std::int64_t, std::vector<std::pair<std::size_t, std::string>>> manual;
  std::vector<std::string> removed;  // entries made by hand and removed, by the file
};

std::vector<FileAccount> AccountsOf(const InterchangeFile& file) {
  std::vector<FileAccount> out;
  for (std::size_t i = 0; i < file.Accounts.size(); ++i) {
    const InterchangeAccount& a = file.Accounts[i];
    auto it = std::find_if(out.begin(), out.end(), [&](const FileAccount& f) {
      return f.uid == a.Uid && f.server == a.Server;
    });
    if (it == out.end()) {
      out.push_back(FileAccount{a.Uid, a.Server, i, {}, {}, {}});
      it = out.end() - 1;
    }
    std::size_t hand = 0;
    for (std::size_t k = 0; k < a.List.size(); ++k) {
      const InterchangePull& p = a.List[k];
      auto& pulls = it->byPoolType[p.PoolType];
      if (hand < a.Manual.size() && a.Manual[hand].Index == k) {
        it->manual[p.PoolType].emplace_back(pulls.size(), a.Manual[hand++].Entry);
      }
      pulls.push_back(p);
    }
    it->removed.insert(it->removed.end(), a.Removed.begin(), a.Removed.end());
  }
  return out;
}

// What the import does for one account.
struct AccountPlan {
  const FileAccount* account = nullptr;
  std::optional<std::int64_t> userId;  // none: created by the import
  std::vector<model::Record> added;    // UserId filled in when the user is known
  std::vector<ImportCount> counts;
  // Pulls entered by hand: the added ones' marks, the stored marks the file confirms (it lists
  // the pull without the mark), the stored ones it removes, and the removed entries it tells of
  // that the store did not know (UserId filled in when the user is known).
  std::vector<db::ManualMark> marks;
  std::vector<db::ManualMark> confirmed;
  std::vector<db::ManualMark> removals;
  std::vector<db::RemovedEntry> learned;
  // Stored marks that a marked pull of the file matches under another entry id: the same pull
  // entered on two machines. Both keep the lesser id, so that they name it alike and a removal on
  // either reaches the other (ManualMark::Entry is the id it takes).
  std::vector<db::ManualMark> renamed;
};

// What the store holds of pulls entered by hand, read once per import.
struct HandState {
  std::vector<db::ManualMark> marks;
  std::unordered_set<std::string> removed;
};

Result<HandState> ReadHandState(db::Connection& conn) {
  HandState state;
  auto marks = db::ListAllManualMarks(conn);
  if (!marks) return Fail(marks.error());
  state.marks = std::move(*marks);
  auto removed = db::ListRemovedEntries(conn);
  if (!removed) return Fail(removed.error());
  for (auto& r : *removed) state.removed.insert(std::move(r.Entry));
  return state;
}

// The pulls of one pool type that the store lacks, numbered by the merge rule. stored: the
// account's records of that pool type. Sequence numbers stay within three digits: a thousandth
// pull in one second would give an id that sorts out of place.
Result<std::vector<model::Record>> Unmatched(std::vector<model::Record> stored,
                                             const std::vector<InterchangePull>& pulls,
                                             std::int64_t poolType, const FileAccount& account) {
  std::vector<ArrivingPull> arriving;
  arriving.reserve(pulls.size());
  for (const InterchangePull& p : pulls) {
    arriving.push_back(ArrivingPull{p.PoolId, p.ItemId, p.Timestamp});
  }
  auto added =
      UnmatchedPulls(std::move(stored), std::move(arriving), 0, poolType, kMaxImportSequence);
  if (!added) return Fail("gfl2[" + std::to_string(account.index) + "]: " + added.error().text);
  return added;
}

// The removals a file tells of for one account: the stored pulls entered by hand that it removes,
// and the removed entries the store does not know yet. A removal names an entry, so it never
// reaches a pull of the record service, nor one the service has confirmed since.
void PlanRemovals(const FileAccount& account, const HandState& hand, AccountPlan& plan) {
  std::set<std::string> seen;
  for (const std::string& entry : account.removed) {
    if (hand.removed.contains(entry) || !seen.insert(entry).second) continue;
    std::int64_t poolType = 0;
    if (plan.userId) {
      for (const db::ManualMark& m : hand.marks) {
        if (m.UserId == *plan.userId && m.Entry == entry) {
          plan.removals.push_back(m);
          poolType = m.PoolType;
        }
      }
    }
    plan.learned.push_back(db::RemovedEntry{0, poolType, entry, std::time(nullptr)});
  }
}

// Whether the file removes an entry: this file, or one the store has learned of before.
bool IsRemoved(const std::string& entry, const FileAccount& account, const HandState& hand) {
  return !entry.empty() && (hand.removed.contains(entry) ||
                            std::ranges::find(account.removed, entry) != account.removed.end());
}

// One pool type of the file merged with what is stored: the pulls the store lacks, added with
// their marks when the file says they were entered by hand; the stored pulls entered by hand that
// the file lists without the mark, confirmed. A pull the file marks that matches a stored one
// leaves that one as it is.
Result<void> PlanPoolType(const FileAccount& account, std::int64_t poolType,
                          const std::vector<InterchangePull>& pulls,
                          std::vector<model::Record> stored, const HandState& hand,
                          AccountPlan& plan) {
  std::unordered_map<std::uint64_t, const db::ManualMark*> marked;
  if (plan.userId) {
    for (const db::ManualMark& m : hand.marks) {
      if (m.UserId == *plan.userId && m.PoolType == poolType) marked[m.RecordId] = &m;
    }
    // What the file removes is no longer there to match.
    for (const db::ManualMark& m : plan.removals) {
      if (m.PoolType != poolType) continue;
      auto at = std::ranges::find(stored, m.RecordId, &model::Record::Id);
      if (at != stored.end()) stored.erase(at);
      marked.erase(m.RecordId);
    }
  }
  auto handIt = account.manual.find(poolType);
  static const std::vector<std::pair<std::size_t, std::string>> kNone;
  const auto& handPulls = handIt == account.manual.end() ? kNone : handIt->second;
  if (handPulls.empty() && marked.empty()) {
    // The usual file: nothing entered by hand on either side.
    auto added = Unmatched(std::move(stored), pulls, poolType, account);
    if (!added) return Fail(added.error());
    plan.counts.push_back(ImportCount{account.uid, account.server, poolType,
                                      static_cast<std::int64_t>(pulls.size()),
                                      static_cast<std::int64_t>(added->size())});
    plan.added.insert(plan.added.end(), added->begin(), added->end());
    return {};
  }
  // The file's pulls with the entry of each one entered by hand; a removed entry never returns.
  std::vector<ArrivingPull> arriving;
  std::vector<const std::string*> entryOf;
  arriving.reserve(pulls.size());
  std::size_t h = 0;
  for (std::size_t k = 0; k < pulls.size(); ++k) {
    const std::string* entry = nullptr;
    if (h < handPulls.size() && handPulls[h].first == k) entry = &handPulls[h++].second;
    if (entry && IsRemoved(*entry, account, hand)) continue;
    arriving.push_back(ArrivingPull{pulls[k].PoolId, pulls[k].ItemId, pulls[k].Timestamp});
    entryOf.push_back(entry);
  }
  auto merged = MergePulls(std::move(stored), std::move(arriving), 0, poolType, kMaxImportSequence);
  if (!merged) return Fail("gfl2[" + std::to_string(account.index) + "]: " + merged.error().text);
  for (auto [index, recordId] : merged->matched) {
    auto m = marked.find(recordId);
    if (m == marked.end()) continue;
    if (const std::string* entry = entryOf[index]) {
      if (!entry->empty() && *entry < m->second->Entry) {
        db::ManualMark renamed = *m->second;
        renamed.Entry = *entry;
        plan.renamed.push_back(std::move(renamed));
      }
      continue;
    }
    plan.confirmed.push_back(*m->second);
    marked.erase(m);
  }
  for (std::size_t i = 0; i < merged->added.size(); ++i) {
    const std::string* entry = entryOf[merged->addedFrom[i]];
    if (!entry) continue;
    plan.marks.push_back(
        db::ManualMark{0, poolType, merged->added[i].Id, entry->empty() ? NewEntryId() : *entry});
  }
  plan.counts.push_back(ImportCount{account.uid, account.server, poolType,
                                    static_cast<std::int64_t>(pulls.size()),
                                    static_cast<std::int64_t>(merged->added.size())});
  plan.added.insert(plan.added.end(), merged->added.begin(), merged->added.end());
  return {};
}

// The whole import's plan, read on conn (inside the caller's transaction).
Result<std::vector<AccountPlan>> PlanImport(db::Connection& conn,
                                            const std::vector<FileAccount>& accounts) {
  auto hand = ReadHandState(conn);
  if (!hand) return Fail(hand.error());
  std::vector<AccountPlan> plans;
  for (const FileAccount& account : accounts) {
    AccountPlan plan;
    plan.account = &account;
    auto user = db::FindUser(conn, account.uid, account.server);
    if (!user) return Fail(user.error());
    if (*user) plan.userId = (*user)->Id;
    PlanRemovals(account, *hand, plan);
    // The account's records read in one pass: the table has no index, so each pool type read by
    // itself would be a pass over every record of the store.
    std::map<std::int64_t, std::vector<model::Record>> stored;
    if (plan.userId) {
      auto listed = db::ListUserRecords(conn, *plan.userId);
      if (!listed) return Fail(listed.error());
      for (const model::Record& r : *listed) {
        if (account.byPoolType.contains(r.PoolType)) stored[r.PoolType].push_back(r);
      }
    }
    for (const auto& [poolType, pulls] : account.byPoolType) {
      auto r = PlanPoolType(account, poolType, pulls, std::move(stored[poolType]), *hand, plan);
      if (!r) return Fail(r.error());
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

ImportResult CountsOf(const std::vector<AccountPlan>& plans) {
  ImportResult result;
  for (const AccountPlan& p : plans) {
    result.Counts.insert(result.Counts.end(), p.counts.begin(), p.counts.end());
    result.Confirmed += static_cast<std::int64_t>(p.confirmed.size());
    result.Removed += static_cast<std::int64_t>(p.removals.size());
    result.Learned += static_cast<std::int64_t>(p.learned.size() + p.renamed.size());
  }
  return result;
}

// Writes what the plan says of pulls entered by hand, once the account's user id is known.
Result<void> StoreHandChanges(db::Connection& conn, AccountPlan& plan) {
  const std::int64_t userId = *plan.userId;
  for (db::ManualMark& m : plan.marks) m.UserId = userId;
  if (auto r = db::InsertManualMarks(conn, plan.marks); !r) return r;
  for (const db::ManualMark& m : plan.confirmed) {
    if (auto r = db::DeleteManualMark(conn, userId, m.PoolType, m.RecordId); !r) return r;
  }
  for (const db::ManualMark& m : plan.renamed) {
    if (auto r = db::UpdateManualEntry(conn, userId, m.PoolType, m.RecordId, m.Entry); !r) return r;
  }
  std::map<std::int64_t, std::vector<std::uint64_t>> removals;  // by pool type
  for (const db::ManualMark& m : plan.removals) removals[m.PoolType].push_back(m.RecordId);
  for (const auto& [poolType, ids] : removals) {
    if (auto r = db::DeleteManualRecords(conn, userId, poolType, ids); !r) return r;
  }
  for (db::RemovedEntry& r : plan.learned) {
    r.UserId = userId;
    if (auto stored = db::InsertRemovedEntry(conn, r); !stored) return stored;
  }
  return {};
}

// The data directory for a new account: that of the newest stored account of the same client
// (the "cn" one, or any overseas one) that has one.
std::string DataDirFor(const std::vector<model::User>& users, const std::string& server) {
  const bool cn = server == "cn";
  const model::User* best = nullptr;
  for (const model::User& u : users) {
    if ((u.GameServer == "cn") != cn || u.GameDataDir.empty()) continue;
    if (!best || u.Id > best->Id) best = &u;
  }
  return best ? best->GameDataDir : std::string();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ImportCount& c) {
  j = nlohmann::ordered_json::object();
  j["uid"] = c.Uid;
  j["server"] = c.Server;
  j["poolType"] = c.PoolType;
  j["inFile"] = c.InFile;
  j["added"] = c.Added;
}

void to_json(nlohmann::ordered_json& j, const ImportResult& r) {
  j = nlohmann::ordered_json::object();
  j["counts"] = nlohmann::ordered_json::array();
  for (const auto& c : r.Counts) j["counts"].push_back(c);
  j["backup"] = r.Backup;
}

Result<ImportResult> PreviewImport(db::Database& db, const InterchangeFile& file) {
  auto accounts = AccountsOf(file);
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  // One read transaction: every account and pool type is counted against one state of the store.
  if (auto r = (*conn)->Exec("BEGIN"); !r) return Fail(r.error());
  auto plans = PlanImport(**conn, accounts);
  (void)(*conn)->Exec("COMMIT");
  if (!plans) return Fail(plans.error());
  return CountsOf(*plans);
}

Result<ImportResult> ImportInterchange(db::Database& db, const InterchangeFile& file) {
  auto backup = BackupDatabase(db, "import");
  if (!backup) return Fail(backup.error());
  auto result = MergeInterchange(db, file);
  if (!result) return result;
  result->Backup = *backup;
  return result;
}

Result<ImportResult> MergeInterchange(db::Database& db, const InterchangeFile& file) {
  auto accounts = AccountsOf(file);
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  ImportResult result;
  auto done = db::InTransaction(**conn, [&]() -> Result<void> {
    // Planned inside the write transaction: what it compares with is what it writes into.
    auto plans = PlanImport(**conn, accounts);
    if (!plans) return Fail(plans.error());
    std::optional<std::vector<model::User>> users;
    for (AccountPlan& plan : *plans) {
      if (!plan.userId) {
        if (!users) {
          auto listed = db::ListUsers(**conn);
          if (!listed) return Fail(listed.error());
          users = std::move(*listed);
        }
        const FileAccount& a = *plan.account;
        auto id = db::InsertUser(**conn,
                                 model::User{0, a.uid, a.server, DataDirFor(*users, a.server), ""});
        if (!id) return Fail(id.error());
        plan.userId = *id;
      }
      for (model::Record& r : plan.added) r.UserId = *plan.userId;
      if (auto r = db::InsertRecordRows(**conn, plan.added); !r) return r;
      if (auto r = StoreHandChanges(**conn, plan); !r) return r;
    }
    result = CountsOf(*plans);
    return {};
  });
  if (!done) return Fail(done.error());
  for (const ImportCount& c : result.Counts) {
    if (c.Added == 0) continue;
    logger::Info()
        .Str("server", c.Server)
        .Uint("uid", c.Uid)
        .Int("poolType", c.PoolType)
        .Int("count", c.Added)
        .Msg("imported");
  }
  return result;
}

}  // namespace tallyglass::service
