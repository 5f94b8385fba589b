#include "db/users.h"

namespace tallyglass::db {
namespace {

constexpr const char* kColumns = "`id`, `uid`, `game_server`, `game_data_dir`, `last_bbs_token`";

model::User ReadUser(const Statement& s) {
  return model::User{s.Int(0), s.Uint(1), s.Text(2), s.Text(3), s.Text(4)};
}

Result<std::vector<model::User>> ReadAll(Statement& stmt) {
  std::vector<model::User> out;
  for (;;) {
    auto row = stmt.Step();
    if (!row) return Fail(row.error());
    if (!*row) return out;
    out.push_back(ReadUser(stmt));
  }
}

}  // namespace

Result<std::vector<model::User>> ListUsers(Connection& conn) {
  auto stmt = conn.Prepare(std::string("SELECT ") + kColumns + " FROM `user`");
  if (!stmt) return Fail(stmt.error());
  return ReadAll(*stmt);
}

Result<std::vector<model::User>> ListUsers(Database& db) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return ListUsers(**conn);
}

Result<std::optional<model::User>> FindUser(Connection& conn, std::uint64_t uid,
                                            std::string_view server) {
  auto stmt = conn.Prepare(std::string("SELECT ") + kColumns +
                               " FROM `user` WHERE `uid` = ? AND `game_server` = ?"
                               " ORDER BY `id` LIMIT 1");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, uid).Bind(2, server);
  auto rows = ReadAll(*stmt);
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::nullopt;
  return rows->front();
}

Result<std::optional<model::User>> FindUser(Database& db, std::uint64_t uid,
                                            std::string_view server) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return FindUser(**conn, uid, server);
}

Result<std::optional<model::User>> FindUserById(Database& db, std::int64_t id) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  auto stmt = (*conn)->Prepare(std::string("SELECT ") + kColumns +
                               " FROM `user` WHERE `id` = ? LIMIT 1");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, id);
  auto rows = ReadAll(*stmt);
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::nullopt;
  return rows->front();
}

Result<std::int64_t> InsertUser(Connection& conn, const model::User& user) {
  auto stmt = conn.Prepare(
      "INSERT INTO `user` (`uid`, `game_server`, `game_data_dir`, `last_bbs_token`) "
      "VALUES (?, ?, ?, '') RETURNING `id`");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user.Uid).Bind(2, user.GameServer).Bind(3, user.GameDataDir);
  auto row = stmt->Step();
  if (!row) return Fail(row.error());
  std::int64_t id = stmt->Int(0);
  if (auto done = stmt->Run(); !done) return Fail(done.error());
  return id;
}

Result<std::int64_t> InsertUser(Database& db, const model::User& user) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return InsertUser(**conn, user);
}

Result<void> UpdateUser(Connection& conn, const model::User& user) {
  auto stmt = conn.Prepare(
      "UPDATE `user` SET `uid` = ?, `game_server` = ?, `game_data_dir` = ? WHERE `id` = ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, user.Uid).Bind(2, user.GameServer).Bind(3, user.GameDataDir).Bind(4, user.Id);
  return stmt->Run();
}

Result<void> UpdateUser(Database& db, const model::User& user) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return UpdateUser(**conn, user);
}

}  // namespace tallyglass::db
