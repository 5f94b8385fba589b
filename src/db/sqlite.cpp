#include "db/sqlite.h"

namespace tallyglass::db {

ErrorKind KindOf(int rc) {
  switch (rc & 0xff) {  // the primary code of an extended one
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ErrorKind::Corrupt;
    case SQLITE_FULL:
      return ErrorKind::Full;
    default:
      return ErrorKind::Other;
  }
}

Statement::~Statement() {
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Statement& Statement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::Bind(int index, std::uint64_t value) {
  return Bind(index, static_cast<std::int64_t>(value));
}

Statement& Statement::Bind(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Result<bool> Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Fail(sqlite3_errmsg(db_), KindOf(rc));
}

Result<void> Statement::Run() {
  for (;;) {
    auto r = Step();
    if (!r) return Fail(r.error());
    if (!*r) break;
  }
  // Ready for new bindings: a finished statement refuses them (SQLITE_MISUSE, unseen through
  // Bind) and its next step runs the old values again, so a loop of Bind and Run would store
  // the first row over and over.
  sqlite3_reset(stmt_);
  return {};
}

std::string Statement::Text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& path) {
  sqlite3* raw = nullptr;
  // A connection is used by one thread at a time (the pool hands it out), so SQLite's own
  // per-call mutex only costs time: a statistics call makes over a hundred thousand calls.
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  db_ptr db(raw);  // closes on every way out, also when open failed
  if (rc != SQLITE_OK) {
    return Fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), KindOf(rc));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_limit(raw, SQLITE_LIMIT_VARIABLE_NUMBER, kMaxVariables);
  return std::unique_ptr<Connection>(new Connection(std::move(db)));
}

Result<void> Connection::Exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error e(message ? message : sqlite3_errstr(rc), KindOf(rc));
    sqlite3_free(message);
    return Fail(std::move(e));
  }
  return {};
}

Result<Statement> Connection::Prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      return Fail(LastError());  // LastError carries the kind
    }
    it = cache_.emplace(sql, stmt_ptr(raw)).first;
  }
  return Statement(db_.get(), it->second.get());
}

}  // namespace tallyglass::db
