#include "handler/statistics.h"

#include <unordered_set>

#include "db/manual_pulls.h"
#include "db/records.h"
#include "db/users.h"
#include "handler/failure.h"

namespace tallyglass::handler {
namespace {

// Sets Manual on the pulls entered by hand and not confirmed yet: a handful, beside thousands.
Result<void> markManual(db::Database& db, std::int64_t userId, std::int64_t poolType,
                        std::vector<PullEntry>& pulls) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  auto marks = db::ListManualMarks(**conn, userId, poolType);
  if (!marks) return Fail(marks.error());
  if (marks->empty()) return {};
  std::unordered_set<std::uint64_t> ids;
  for (const db::ManualMark& m : *marks) ids.insert(m.RecordId);
  for (PullEntry& p : pulls) p.Manual = ids.contains(p.Id);
  return {};
}

}  // namespace

Result<PoolInfo> Statistics::GetPoolInfo(std::int64_t userId, std::int64_t poolType) {
  auto loaded = LoadPoolRecords(db_, userId, poolType);
  if (!loaded) return Fail(loaded.error());
  auto info = WalkPoolRecords(loaded->records, loaded->tables);
  if (info) info->NamesFromFile = loaded->namesFromFile;
  return info;
}

Result<PoolInfo> Statistics::GetPoolInfoIn(std::int64_t userId, std::int64_t poolType,
                                           const std::string& lang) {
  auto loaded = LoadPoolRecordsIn(db_, userId, poolType, lang);
  if (!loaded) return Fail(loaded.error());
  return WalkPoolRecords(loaded->records, loaded->tables);
}

Result<PullList> Statistics::ListPulls(std::int64_t userId, std::int64_t poolType) {
  auto loaded = LoadPoolRecords(db_, userId, poolType);
  if (!loaded) return Fail(loaded.error());
  auto pulls = WalkPulls(loaded->records, loaded->tables, poolType);
  if (!pulls) return Fail(pulls.error());
  if (auto marked = markManual(db_, userId, poolType, *pulls); !marked) {
    return LogAndFail(marked.error(), ErrorId::RecordList);
  }
  return PullList{std::move(*pulls)};
}

Result<std::vector<model::User>> Statistics::GetUserList() {
  auto users = db::ListUsers(db_);
  if (!users) return LogAndFail(users.error(), ErrorId::UserList);
  return users;
}

Result<std::vector<std::int64_t>> Statistics::GetPoolTypes(std::int64_t userId) {
  auto types = db::ListPoolTypes(db_, userId);
  if (!types) return LogAndFail(types.error(), ErrorId::PoolTypes);
  return types;
}

void Statistics::Bind(Registry& registry) {
  registry.Bind("handler.App.GetPoolInfo", this, &Statistics::GetPoolInfo);
  registry.Bind("handler.App.ListPulls", this, &Statistics::ListPulls);
  registry.Bind("handler.App.GetUserList", this, &Statistics::GetUserList);
  registry.Bind("handler.App.GetPoolTypes", this, &Statistics::GetPoolTypes);
}

}  // namespace tallyglass::handler
