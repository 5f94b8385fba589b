#include "service/history/backup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "logger/logger.h"
#include "platform/file.h"
#include "platform/local_time.h"
#include "platform/path.h"

namespace tallyglass::service {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "Tallyglass-";
constexpr std::string_view kSuffix = ".db";

// Where a backup's name puts it among the others: its time "YYYYMMDD-HHMMSS" and its number
// within that second (1 for the name without one). nullopt: not one of our backups.
struct BackupKey {
  std::string stamp;
  unsigned long number = 1;
  auto operator<=>(const BackupKey&) const = default;
};

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<BackupKey> KeyOf(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  // YYYYMMDD-HHMMSS[-N]
  if (name.size() < 15 || !AllDigits(name.substr(0, 8)) || name[8] != '-' ||
      !AllDigits(name.substr(9, 6))) {
    return std::nullopt;
  }
  BackupKey key{std::string(name.substr(0, 15))};
  std::string_view rest = name.substr(15);
  if (rest.empty()) return key;
  if (rest[0] != '-' || !AllDigits(rest.substr(1)) || rest.size() > 10) return std::nullopt;
  key.number = std::stoul(std::string(rest.substr(1)));
  // "-NNN", three digits from 001: the names this version gives. Earlier ones gave "-2", "-3", …
  // to the second and later backups of a second, and nothing to the first.
  if (rest.size() == 4 && rest[1] == '0')
    return key.number >= 1 ? std::optional(key) : std::nullopt;
  if (key.number < 2) return std::nullopt;
  return key;
}

std::string LocalStamp() {
  const platform::LocalTime now = platform::ToLocalTime(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &now.tm);
  return text;
}

Error SqliteError(sqlite3* db, std::string_view what) {
  return Error(std::string(what) + ": " + sqlite3_errmsg(db),
               db::KindOf(sqlite3_extended_errcode(db)));
}

// The online backup of conn's main database into a new file at path.
Result<void> CopyInto(db::Connection& conn, const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db::db_ptr dest(raw);
  if (rc != SQLITE_OK) {
    return Fail(raw ? SqliteError(raw, "cannot create the backup")
                    : Error("cannot create the backup: out of memory"));
  }
  sqlite3_busy_timeout(dest.get(), db::kBusyTimeoutMs);
  // The copy goes into a file that is no backup until it is renamed whole, so a rollback journal
  // would guard nothing: without it the copy is written and synced once.
  if (int off = sqlite3_exec(dest.get(), "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
      off != SQLITE_OK) {
    return Fail(SqliteError(dest.get(), "cannot create the backup"));
  }
  sqlite3_backup* backup = sqlite3_backup_init(dest.get(), "main", conn.raw(), "main");
  if (!backup) return Fail(SqliteError(dest.get(), "cannot start the backup"));
  // All pages in one step: the source is read under one read lock, so the copy is one state of it.
  // A writer holding the file makes the step busy; the busy timeout waits for it first.
  for (int tries = 0;; ++tries) {
    rc = sqlite3_backup_step(backup, -1);
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && tries < 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    break;
  }
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    return Fail(
        Error(std::string("cannot copy the database: ") + sqlite3_errstr(rc), db::KindOf(rc)));
  }
  if (finished != SQLITE_OK) return Fail(SqliteError(dest.get(), "cannot finish the backup"));
  return {};
}

// The day number of a stamp's date "YYYYMMDD…"; nullopt when it is no date.
std::optional<std::int64_t> DayOf(std::string_view stamp) {
  using namespace std::chrono;
  const int y = std::stoi(std::string(stamp.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(stamp.substr(4, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(stamp.substr(6, 2))));
  year_month_day date{year{y}, month{m}, day{d}};
  if (!date.ok()) return std::nullopt;
  return sys_days(date).time_since_epoch().count();
}

// Removes our backups in dir that the rule does not keep.
void Rotate(const fs::path& dir) {
  std::vector<std::string> names;
  std::vector<fs::path> paths;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string name = platform::Utf8FromPath(entry.path().filename());
    if (!KeyOf(name)) continue;
    names.push_back(std::move(name));
    paths.push_back(entry.path());
  }
  if (names.size() <= kBackupsKept) return;
  std::vector<std::string> kept = BackupsKept(names, LocalStamp().substr(0, 8));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::ranges::find(kept, names[i]) != kept.end()) continue;
    fs::remove(paths[i], ec);
    if (ec) {
      logger::Warn()
          .Str("backup", platform::Utf8FromPath(paths[i]))
          .Str("error", platform::ErrorText(ec))
          .Msg("cannot remove an old backup");
    }
  }
}

}  // namespace

std::vector<std::string> BackupsKept(std::vector<std::string> names, std::string_view today) {
  std::vector<std::pair<BackupKey, std::string>> found;
  for (std::string& name : names) {
    if (auto key = KeyOf(name)) found.emplace_back(std::move(*key), std::move(name));
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::optional<std::int64_t> now =
      today.size() == 8 && AllDigits(today) ? DayOf(today) : std::nullopt;
  std::vector<std::string> kept;
  std::string lastDay;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string& stamp = found[i].first.stamp;
    const std::string date = stamp.substr(0, 8);
    bool keep = i < kBackupsKept;
    // Newest first: the first of each date met is that day's newest.
    if (!keep && date != lastDay && now) {
      auto day = DayOf(date);
      keep = day && *day <= *now && *now - *day < kBackupDays;
    }
    if (date != lastDay) lastDay = date;
    if (keep) kept.push_back(found[i].second);
  }
  return kept;
}

fs::path BackupDir(const std::string& dbPath) {
  return fs::absolute(platform::PathFromUtf8(dbPath)).parent_path() / "backups";
}

std::vector<fs::path> ListBackups(const std::string& dbPath) {
  std::vector<std::pair<BackupKey, fs::path>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(BackupDir(dbPath), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (auto key = KeyOf(platform::Utf8FromPath(entry.path().filename())))
      found.emplace_back(*key, entry.path());
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> out;
  for (auto& [key, path] : found) out.push_back(std::move(path));
  return out;
}

Result<std::string> BackupDatabase(db::Connection& conn, const std::string& dbPath,
                                   std::string_view reason) {
  fs::path dir = BackupDir(dbPath);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return Fail("cannot create " + platform::Utf8FromPath(dir) + ": " + platform::ErrorText(ec));

  // A name no backup has yet, after every backup of this second: its number, three digits, puts
  // it after them in the names' own order too.
  std::string stamp = LocalStamp();
  unsigned long n = 1;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    auto key = KeyOf(platform::Utf8FromPath(entry.path().filename()));
    if (key && key->stamp == stamp) n = std::max(n, key->number + 1);
  }
  fs::path target;
  for (;; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%03lu", n);
    target = dir / (std::string(kPrefix) + stamp + number + std::string(kSuffix));
    if (!fs::exists(target, ec)) break;
  }
  // Copied under a name that is no backup's, then renamed: a failed copy is never taken for one.
  fs::path partial = target;
  partial += ".partial";
  fs::remove(partial, ec);
  if (auto copied = CopyInto(conn, platform::Utf8FromPath(partial)); !copied) {
    fs::remove(partial, ec);
    return Fail(copied.error());
  }
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    return Fail("cannot name the backup " + platform::Utf8FromPath(target) + ": " +
                platform::ErrorText(ec));
  }
  Rotate(dir);
  const std::string made = platform::Utf8FromPath(target);
  logger::Info().Str("backup", made).Str("reason", reason).Msg("database backed up");
  return made;
}

Result<std::string> BackupDatabase(db::Database& db, std::string_view reason) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return BackupDatabase(**conn, db.path(), reason);
}

Result<void> BackupBeforeSchemaChange(db::Connection& conn, const std::string& dbPath) {
  auto made = BackupDatabase(conn, dbPath, "schema");
  if (!made)
    return Fail("cannot back up the database before its schema changes: " + made.error().text);
  return {};
}

}  // namespace tallyglass::service
