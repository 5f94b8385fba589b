#include "service/restore.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "db/store_check.h"
#include "logger/logger.h"
#include "service/backup.h"

namespace tallyglass::service {
namespace {

namespace fs = std::filesystem;

// The companions SQLite keeps beside a database file while it is in use or after a crash.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

std::string localStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// A name beside dbPath that neither it nor its companions use yet.
fs::path asideName(const fs::path& db) {
  const std::string base = db.string() + ".damaged-" + localStamp();
  std::error_code ec;
  for (int n = 1;; ++n) {
    fs::path candidate = base + (n > 1 ? "-" + std::to_string(n) : "");
    bool taken = fs::exists(candidate, ec);
    for (const char* c : kCompanions) taken = taken || fs::exists(candidate.string() + c, ec);
    if (!taken) return candidate;
  }
}

}  // namespace

Result<Restored> RestoreBackup(const std::string& dbPath,
                               const std::optional<std::string>& backup) {
  const fs::path db = fs::absolute(dbPath);
  std::error_code ec;

  fs::path source;
  if (backup) {
    source = fs::absolute(*backup);
    if (!fs::is_regular_file(source, ec)) return Fail("there is no backup " + source.string());
  } else {
    auto backups = ListBackups(dbPath);
    if (backups.empty()) {
      return Fail("there is no backup to restore: " + BackupDir(dbPath).string() + " holds none");
    }
    source = backups.front();
  }
  if (auto state = db::CheckStore(source.string()); state.condition != db::StoreCondition::Sound) {
    return Fail("the backup " + source.string() + " cannot be used: it " + state.fault,
                ErrorKind::Corrupt);
  }

  // The copy is made under a name no one opens, then renamed into place: an interrupted restore
  // leaves either the old file or the whole backup there.
  fs::path partial = db;
  partial += ".restoring";
  fs::remove(partial, ec);
  if (!fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(partial, ec);
    return Fail("cannot copy " + source.string() + ": " + ec.message(),
                ec == std::errc::no_space_on_device ? ErrorKind::Full : ErrorKind::Other);
  }

  Restored done;
  done.Backup = source.string();
  if (fs::exists(db, ec)) {
    fs::path aside = asideName(db);
    fs::rename(db, aside, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      return Fail("cannot move " + db.string() + " aside: " + ec.message());
    }
    done.SetAside = aside.string();
    for (const char* c : kCompanions) {
      fs::path companion = db.string() + c;
      if (fs::exists(companion, ec)) fs::rename(companion, aside.string() + c, ec);
    }
  }
  fs::rename(partial, db, ec);
  if (ec) {
    // Put the old file back where it was, so that nothing changed.
    std::error_code ignored;
    if (!done.SetAside.empty()) {
      fs::rename(done.SetAside, db, ignored);
      for (const char* c : kCompanions) {
        if (fs::exists(done.SetAside + c, ignored)) {
          fs::rename(done.SetAside + c, db.string() + c, ignored);
        }
      }
    }
    fs::remove(partial, ignored);
    return Fail("cannot put the backup in place: " + ec.message());
  }
  logger::Info()
      .Str("backup", done.Backup)
      .Str("setAside", done.SetAside)
      .Msg("database restored from a backup");
  return done;
}

}  // namespace tallyglass::service
