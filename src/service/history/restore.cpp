#include "service/history/restore.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "db/store_check.h"
#include "logger/logger.h"
#include "platform/file.h"
#include "platform/local_time.h"
#include "platform/path.h"
#include "service/history/backup.h"
#include "util/error_text.h"

namespace tallyglass::service {
namespace {

namespace fs = std::filesystem;

// The companions SQLite keeps beside a database file while it is in use or after a crash.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

std::string localStamp() {
  const platform::LocalTime now = platform::ToLocalTime(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &now.tm);
  return text;
}

// A name beside dbPath that neither it nor its companions use yet.
fs::path asideName(const fs::path& db) {
  fs::path base = db;
  base += ".damaged-" + localStamp();
  std::error_code ec;
  for (int n = 1;; ++n) {
    fs::path candidate = base;
    if (n > 1) candidate += "-" + std::to_string(n);
    bool taken = fs::exists(candidate, ec);
    for (const char* c : kCompanions) taken = taken || fs::exists(fs::path(candidate) += c, ec);
    if (!taken) return candidate;
  }
}

}  // namespace

Result<Restored> RestoreBackup(const std::string& dbPath,
                               const std::optional<std::string>& backup) {
  const fs::path db = fs::absolute(platform::PathFromUtf8(dbPath));
  std::error_code ec;

  fs::path source;
  if (backup) {
    source = fs::absolute(platform::PathFromUtf8(*backup));
    if (!fs::is_regular_file(source, ec))
      return Fail("there is no backup " + platform::Utf8FromPath(source));
  } else {
    auto backups = ListBackups(dbPath);
    if (backups.empty()) {
      return Fail(ErrorId::NoBackup, {{"dir", platform::Utf8FromPath(BackupDir(dbPath))}});
    }
    source = backups.front();
  }
  if (auto state = db::CheckStore(platform::Utf8FromPath(source));
      state.condition != db::StoreCondition::Sound) {
    return Fail(
        "the backup " + platform::Utf8FromPath(source) + " cannot be used: it " + state.fault,
        ErrorKind::Corrupt);
  }

  // The copy is made under a name no one opens, then renamed into place: an interrupted restore
  // leaves either the old file or the whole backup there.
  fs::path partial = db;
  partial += ".restoring";
  fs::remove(partial, ec);
  if (!fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(partial, ec);
    return Fail("cannot copy " + platform::Utf8FromPath(source) + ": " + platform::ErrorText(ec),
                ec == std::errc::no_space_on_device ? ErrorKind::Full : ErrorKind::Other);
  }

  Restored done;
  done.Backup = platform::Utf8FromPath(source);
  if (fs::exists(db, ec)) {
    fs::path aside = asideName(db);
    fs::rename(db, aside, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      return Fail("cannot move " + platform::Utf8FromPath(db) +
                  " aside: " + platform::ErrorText(ec));
    }
    done.SetAside = platform::Utf8FromPath(aside);
    for (const char* c : kCompanions) {
      fs::path companion = fs::path(db) += c;
      if (fs::exists(companion, ec)) fs::rename(companion, fs::path(aside) += c, ec);
    }
  }
  fs::rename(partial, db, ec);
  if (ec) {
    // Put the old file back where it was, so that nothing changed.
    std::error_code ignored;
    if (!done.SetAside.empty()) {
      const fs::path aside = platform::PathFromUtf8(done.SetAside);
      fs::rename(aside, db, ignored);
      for (const char* c : kCompanions) {
        if (fs::exists(fs::path(aside) += c, ignored)) {
          fs::rename(fs::path(aside) += c, fs::path(db) += c, ignored);
        }
      }
    }
    fs::remove(partial, ignored);
    return Fail("cannot put the backup in place: " + platform::ErrorText(ec));
  }
  logger::Info()
      .Str("backup", done.Backup)
      .Str("setAside", done.SetAside)
      .Msg("database restored from a backup");
  return done;
}

}  // namespace tallyglass::service
