// Statements on table `user`. Each takes a connection lease from the shared handle; errors carry
// SQLite's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "model/user.h"

namespace tallyglass::db {

// All rows, all columns, in the table's own order (ascending id).
Result<std::vector<model::User>> ListUsers(Connection& conn);
Result<std::vector<model::User>> ListUsers(Database& db);

// The row of one account: uid and server both equal. Should a file hold two rows of one account
// (made by an older version), the first one (lowest id) is the account's.
Result<std::optional<model::User>> FindUser(Connection& conn, std::uint64_t uid,
                                            std::string_view server);
Result<std::optional<model::User>> FindUser(Database& db, std::uint64_t uid,
                                            std::string_view server);

// The row with this id.
Result<std::optional<model::User>> FindUserById(Database& db, std::int64_t id);

// Inserts uid, server, data directory and an empty last_bbs_token; answers the new id.
Result<std::int64_t> InsertUser(Connection& conn, const model::User& user);
Result<std::int64_t> InsertUser(Database& db, const model::User& user);

// By id: sets uid, game_server and game_data_dir; last_bbs_token stays as it is.
Result<void> UpdateUser(Connection& conn, const model::User& user);
Result<void> UpdateUser(Database& db, const model::User& user);

}  // namespace tallyglass::db
