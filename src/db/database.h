// The shared database handle: a small pool of connections to one file. Any thread may Acquire a
// connection; it returns to the pool when the lease ends. SQLite's file locking serialises
// writers across connections and processes; the busy timeout lets a waiting statement retry.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/sqlite.h"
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

  Result<Lease> Acquire();
  const std::string& path() const { return path_; }

 private:
  explicit Database(std::string path) : path_(std::move(path)) {}
  void Release(std::unique_ptr<Connection> conn);

  std::string path_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;  // guarded by mu_
};

// Opens "Tallyglass.db" in the working directory and installs it as the process-wide handle.
// Any failure writes a panic line with SQLite's error text and ends the process.
void InitDB(const Database::BeforeSchemaChange& before_change = {});

// The process-wide handle installed by InitDB.
Database& Shared();

}  // namespace tallyglass::db
