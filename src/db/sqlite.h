// A thin RAII layer over the SQLite C API. A Connection is used by one thread at a time (the pool
// in database.h hands it out); it caches its prepared statements by text, so a fixed statement is
// compiled once per connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/result.h"

namespace tallyglass::db {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using db_ptr = std::unique_ptr<sqlite3, CloseDb>;
using stmt_ptr = std::unique_ptr<sqlite3_stmt, Finalize>;

// Every connection gets this busy timeout and at most this many bound values per statement, the
// limit SQLite builds use by default (some distributions raise it; we do not rely on that).
inline constexpr int kBusyTimeoutMs = 2000;
inline constexpr int kMaxVariables = 32766;

// The kind of failure a SQLite result code (primary or extended) stands for.
ErrorKind KindOf(int rc);

// A prepared statement borrowed from a connection's cache. Bind with 1-based indexes, Step until
// it answers false; the statement is reset and its bindings cleared when the handle goes away.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::uint64_t value);  // stored by its bit pattern
  Statement& Bind(int index, std::string_view text);

  // true: a row is ready; false: done. Errors carry SQLite's message.
  Result<bool> Step();
  // Runs a statement that returns no rows, then resets it (the bindings stay) so that it can be
  // bound and run again.
  Result<void> Run();

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::uint64_t Uint(int column) const { return static_cast<std::uint64_t>(Int(column)); }
  // NULL reads as empty text.
  std::string Text(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens (creating when missing) the file read-write, with the busy timeout, extended result
  // codes and the variable limit above.
  static Result<std::unique_ptr<Connection>> Open(const std::string& path);

  // Runs one or more statements without parameters (schema work, BEGIN/COMMIT).
  Result<void> Exec(const std::string& sql);
  // A cached prepared statement for a fixed text.
  Result<Statement> Prepare(const std::string& sql);

  sqlite3* raw() const { return db_.get(); }
  Error LastError() const {
    return Error(sqlite3_errmsg(db_.get()), KindOf(sqlite3_extended_errcode(db_.get())));
  }

 private:
  explicit Connection(db_ptr db) : db_(std::move(db)) {}

  db_ptr db_;
  std::unordered_map<std::string, stmt_ptr> cache_;
};

// Runs body inside BEGIN IMMEDIATE … COMMIT; rolls back when body fails.
template <class F>
Result<void> InTransaction(Connection& conn, F&& body) {
  if (auto r = conn.Exec("BEGIN IMMEDIATE"); !r) return r;
  Result<void> r = body();
  if (!r) {
    (void)conn.Exec("ROLLBACK");
    return r;
  }
  if (auto c = conn.Exec("COMMIT"); !c) {
    (void)conn.Exec("ROLLBACK");
    return c;
  }
  return {};
}

}  // namespace tallyglass::db
