// The shared database handle: a small pool of connections to one file. Any thread may Acquire a
// connection; it returns to the pool when the lease ends. SQLite's file locking serialises
// writers across connections and processes; the busy timeout lets a waiting statement retry.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "db/store_check.h"
#include "util/result.h"

namespace tallyglass::db {

class Database {
 public:
  class Lease {
   public:
    Lease(Database* owner, std::unique_ptr<Connection> conn)
        : owner_(owner), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }

   private:
    Database* owner_;
    std::unique_ptr<Connection> conn_;
  };

  // Runs before a schema synchronisation changes a file that already held tables (a column
  // added, an index dropped), with the connection that will make the change and the file's path.
  // Its failure ends the opening with the file unchanged.
  using BeforeSchemaChange = std::function<Result<void>(Connection& conn, const std::string& path)>;

  // Checks the file (store_check.h), then opens it and brings its schema up to date. A damaged
  // file fails with kind Corrupt and one locked for longer than the busy timeout with kind Busy,
  // both with nothing written.
  static Result<std::unique_ptr<Database>> Open(std::string path,
                                                const BeforeSchemaChange& before_change = {});

  // Opens as Open does, but a file that cannot be used still gets a handle: a refused one, which
  // never touches the file and answers every Acquire with the failure, until Reopen succeeds.
  // This keeps a program with a window running on a damaged store, so it can say so and offer a
  // backup.
  static std::unique_ptr<Database> OpenOrRefuse(std::string path,
                                                const BeforeSchemaChange& before_change = {});

  // Why the handle refuses its file; nullopt when it is open. For a failure that is not the
  // store's check (the file cannot be created, the schema cannot be brought up to date), the
  // state says Damaged, Unreadable.
  std::optional<StoreState> refusal() const;
  // Checks and opens the file anew (after a backup was put in its place, or another program let
  // go of it); on success the handle serves connections from now on. An open handle stays as it
  // is. Fails, still refusing, as Open fails.
  Result<void> Reopen(const BeforeSchemaChange& before_change = {});

  Result<Lease> Acquire();
  const std::string& path() const { return path_; }

 private:
  explicit Database(std::string path) : path_(std::move(path)) {}
  void Release(std::unique_ptr<Connection> conn);
  // The check and schema synchronisation of Open; the refusal's state on failure.
  Result<void> openFile(const BeforeSchemaChange& before_change, StoreState& refused);

  std::string path_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;  // guarded by mu_
  std::optional<StoreState> refusal_;              // guarded by mu_
  std::mutex reopen_mu_;                           // one Reopen at a time
};

// Opens "Tallyglass.db" in the working directory and installs it as the process-wide handle. A
// file that cannot be used gets a refused handle (OpenOrRefuse) and one error line in the log;
// the program goes on, to tell the player and offer a backup.
void InitDB(const Database::BeforeSchemaChange& before_change = {});

// The process-wide handle installed by InitDB.
Database& Shared();

}  // namespace tallyglass::db
