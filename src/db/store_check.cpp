#include "db/store_check.h"

#include <filesystem>
#include <system_error>

#include "db/sqlite.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tallyglass::db {
namespace {

StoreState fromError(int rc, const std::string& text) {
  if (KindOf(rc) == ErrorKind::Busy) return {StoreCondition::Locked, Damage::FailsCheck, text};
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
      return {StoreCondition::Damaged, Damage::NotDatabase, text};
    case SQLITE_CORRUPT:
      return {StoreCondition::Damaged, Damage::FailsCheck, text};
    default:
      return {StoreCondition::Damaged, Damage::Unreadable, text};
  }
}

}  // namespace

StoreState CheckStore(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(platform::PathFromUtf8(path), ec);
  if (ec == std::errc::no_such_file_or_directory || !std::filesystem::exists(status)) {
    return {StoreCondition::Missing, Damage::FailsCheck, {}};
  }
  if (ec) {
    return {StoreCondition::Damaged, Damage::Unreadable,
            "cannot be read: " + platform::ErrorText(ec)};
  }
  if (!std::filesystem::is_regular_file(status)) {
    return {StoreCondition::Damaged, Damage::Unreadable, "is not a file"};
  }

  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  db_ptr db(raw);
  if (rc != SQLITE_OK) {
    // A file that this user may read but not write is opened read-only to tell its state.
    if ((rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_READONLY ||
        (rc & 0xff) == SQLITE_PERM) {
      db.reset();
      raw = nullptr;
      rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
      db.reset(raw);
    }
    if (rc != SQLITE_OK) {
      return {StoreCondition::Damaged, Damage::Unreadable,
              "cannot be opened: " + std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))};
    }
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  sqlite3_stmt* stmtRaw = nullptr;
  rc = sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &stmtRaw, nullptr);
  stmt_ptr stmt(stmtRaw);
  if (rc != SQLITE_OK) return fromError(rc, sqlite3_errmsg(raw));
  std::string problems;
  int shown = 0;
  for (;;) {
    rc = sqlite3_step(stmtRaw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fromError(rc, sqlite3_errmsg(raw));
    const unsigned char* text = sqlite3_column_text(stmtRaw, 0);
    std::string line = text ? reinterpret_cast<const char*>(text) : "";
    if (line == "ok") continue;
    // The first few lines say enough; a badly damaged file can give a hundred.
    if (shown++ < 3) problems += (problems.empty() ? "" : "; ") + line;
  }
  if (shown > 3) problems += "; and " + std::to_string(shown - 3) + " more";
  if (!problems.empty()) {
    return {StoreCondition::Damaged, Damage::FailsCheck, "fails its check: " + problems};
  }
  return {StoreCondition::Sound, Damage::FailsCheck, {}};
}

}  // namespace tallyglass::db
