// The database a command works on: Tallyglass.db in the working directory, opened as the program
// opens it, or the one line that says why it cannot be; and the stored account a command names.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "cli/options.h"
#include "db/database.h"
#include "model/user.h"
#include "util/result.h"

namespace tallyglass::cli {

// What a reading command says in a folder without a database (a mistyped -C, most likely).
std::string NoDatabase();

// What a command says when the database cannot be opened. A damaged file was left as it was.
std::string OpenFailure(const Error& e);

// The database of the working directory, opened as the program opens it. The schema check's
// warnings go to standard error: standard output is the command's.
//
// Commands call it once their arguments are known good: bad usage leaves no log and no database.
// A command that only reads (create false) finds the database or fails, leaving the folder as it
// was: a mistyped -C must not look like an empty history. On failure the line is written and the
// answer is null.
std::unique_ptr<db::Database> OpenDatabase(bool create = true);

// Whether the working directory holds Tallyglass.db.
bool StoreExists();

// An empty store in a fresh folder of the system's temporary directory, removed with the object:
// what a preview runs against where no store exists yet, so that it creates nothing here.
class PreviewStore {
 public:
  PreviewStore() = default;
  ~PreviewStore();
  PreviewStore(const PreviewStore&) = delete;
  PreviewStore& operator=(const PreviewStore&) = delete;

  Result<std::unique_ptr<db::Database>> Open();

 private:
  std::filesystem::path dir_;
};

// The stored account chosen, or the failure that says why there is none.
Result<model::User> FindAccount(db::Database& db, const AccountChoice& choice);

}  // namespace tallyglass::cli
