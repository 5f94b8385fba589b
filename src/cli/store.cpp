#include "cli/store.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/output.h"
#include "db/users.h"
#include "logger/logger.h"
#include "platform/path.h"
#include "service/history/backup.h"
#include "service/acquisition/sync.h"

namespace tallyglass::cli {

std::string NoDatabase() {
  std::error_code ec;
  return "no Tallyglass.db in " + platform::Utf8FromPath(std::filesystem::current_path(ec)) +
         ": nothing is stored here (sync or import creates it)";
}

std::string OpenFailure(const Error& e) {
  if (e.kind == ErrorKind::Corrupt) {
    return "Tallyglass.db is damaged, so nothing was written to it (" + e.text +
           "). 'tallyglass-cli restore' sets it aside and puts the newest backup in its place.";
  }
  if (e.kind == ErrorKind::Full) return std::string(service::kDiskFull) + " (" + e.text + ")";
  if (e.kind == ErrorKind::Busy) {
    return "Tallyglass.db is in use: another program holds it locked (" + e.text +
           "). Try again once it is done.";
  }
  return "cannot open Tallyglass.db: " + e.text;
}

bool StoreExists() {
  std::error_code ec;
  return std::filesystem::exists("Tallyglass.db", ec);
}

PreviewStore::~PreviewStore() {
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

Result<std::unique_ptr<db::Database>> PreviewStore::Open() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return Fail("no temporary folder: " + ec.message());
  std::random_device random;
  for (int attempt = 0; attempt < 16 && dir_.empty(); ++attempt) {
    auto dir = temp / ("tallyglass-preview-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(dir, ec)) dir_ = dir;
  }
  if (dir_.empty()) return Fail("cannot make a folder in " + platform::Utf8FromPath(temp));
  return db::Database::Open(platform::Utf8FromPath(dir_ / "Tallyglass.db"));
}

std::unique_ptr<db::Database> OpenDatabase(bool create) {
  if (!create) {
    std::error_code ec;
    if (!std::filesystem::exists("Tallyglass.db", ec)) {
      Failed(NoDatabase());
      return nullptr;
    }
  }
  logger::InitLogger(-1);
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  if (saved >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  auto opened = db::Database::Open("Tallyglass.db", service::BackupBeforeSchemaChange);
  std::fflush(stdout);
  if (saved >= 0) {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
  if (!opened) {
    logger::Error().Err(opened.error()).Msg("cannot open the database");
    Failed(OpenFailure(opened.error()));
    return nullptr;
  }
  return std::move(*opened);
}

Result<model::User> FindAccount(db::Database& db, const AccountChoice& choice) {
  if (choice.id) {
    auto user = db::FindUserById(db, *choice.id);
    if (!user) return Fail("cannot read the stored accounts: " + user.error().text);
    if (!*user) return Fail("no stored account has the id " + std::to_string(*choice.id));
    return **user;
  }
  auto users = db::ListUsers(db);
  if (!users) return Fail("cannot read the stored accounts: " + users.error().text);
  std::vector<model::User> found;
  for (const model::User& u : *users) {
    if (u.Uid == *choice.uid && (!choice.server || u.GameServer == *choice.server)) {
      found.push_back(u);
    }
  }
  std::string who = "the uid " + std::to_string(*choice.uid);
  if (choice.server) who += " on the server " + *choice.server;
  if (found.empty()) return Fail("no stored account has " + who);
  if (found.size() > 1) {
    std::string servers;
    for (const model::User& u : found) servers += (servers.empty() ? "" : ", ") + u.GameServer;
    return Fail(who + " is stored for several servers (" + servers + "): give --server");
  }
  return found.front();
}

}  // namespace tallyglass::cli
