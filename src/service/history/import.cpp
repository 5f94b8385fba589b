#include "service/history/import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "db/records.h"
#include "db/users.h"
#include "logger/logger.h"
#include "service/history/backup.h"
#include "service/history/merge.h"

namespace tallyglass::service {
namespace {

// One account of the file, its entries put together when the file lists it more than once.
struct FileAccount {
  std::uint64_t uid = 0;
  std::string server;
  std::size_t index = 0;  // where the file first lists it, for error texts
  std::map<std::int64_t, std::vector<InterchangePull>> byPoolType;  // each in the file's order
};

std::vector<FileAccount> AccountsOf(const InterchangeFile& file) {
  std::vector<FileAccount> out;
  for (std::size_t i = 0; i < file.Accounts.size(); ++i) {
    const InterchangeAccount& a = file.Accounts[i];
    auto it = std::find_if(out.begin(), out.end(), [&](const FileAccount& f) {
      return f.uid == a.Uid && f.server == a.Server;
    });
    if (it == out.end()) {
      out.push_back(FileAccount{a.Uid, a.Server, i, {}});
      it = out.end() - 1;
    }
    for (const InterchangePull& p : a.List) it->byPoolType[p.PoolType].push_back(p);
  }
  return out;
}

// What the import does for one account.
struct AccountPlan {
  const FileAccount* account = nullptr;
  std::optional<std::int64_t> userId;  // none: created by the import
  std::vector<model::Record> added;    // UserId filled in when the user is known
  std::vector<ImportCount> counts;
};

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

// The whole import's plan, read on conn (inside the caller's transaction).
Result<std::vector<AccountPlan>> PlanImport(db::Connection& conn,
                                            const std::vector<FileAccount>& accounts) {
  std::vector<AccountPlan> plans;
  for (const FileAccount& account : accounts) {
    AccountPlan plan;
    plan.account = &account;
    auto user = db::FindUser(conn, account.uid, account.server);
    if (!user) return Fail(user.error());
    if (*user) plan.userId = (*user)->Id;
    for (const auto& [poolType, pulls] : account.byPoolType) {
      std::vector<model::Record> stored;
      if (plan.userId) {
        auto listed = db::ListRecords(conn, *plan.userId, poolType);
        if (!listed) return Fail(listed.error());
        stored = std::move(*listed);
      }
      auto added = Unmatched(std::move(stored), pulls, poolType, account);
      if (!added) return Fail(added.error());
      plan.counts.push_back(ImportCount{account.uid, account.server, poolType,
                                        static_cast<std::int64_t>(pulls.size()),
                                        static_cast<std::int64_t>(added->size())});
      plan.added.insert(plan.added.end(), added->begin(), added->end());
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

ImportResult CountsOf(const std::vector<AccountPlan>& plans) {
  ImportResult result;
  for (const AccountPlan& p : plans) {
    result.Counts.insert(result.Counts.end(), p.counts.begin(), p.counts.end());
  }
  return result;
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
  auto accounts = AccountsOf(file);
  auto backup = BackupDatabase(db, "import");
  if (!backup) return Fail(backup.error());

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
  result.Backup = *backup;
  return result;
}

}  // namespace tallyglass::service
