#include "db/database.h"

#include "db/schema.h"
#include "db/store_check.h"
#include "logger/logger.h"

namespace tallyglass::db {
namespace {
// Set once by InitDB at start, before any other thread exists.
Database* g_shared = nullptr;
// Idle connections kept for reuse; more may be open while calls overlap.
constexpr size_t kMaxIdle = 8;
}  // namespace

Database::Lease::~Lease() {
  if (owner_ && conn_) owner_->Release(std::move(conn_));
}

Result<std::unique_ptr<Database>> Database::Open(std::string path,
                                                 const BeforeSchemaChange& before_change) {
  // A damaged file is refused before anything could write to it.
  StoreState state = CheckStore(path);
  if (state.condition == StoreCondition::Damaged) {
    return Fail("the database is damaged: it " + state.fault, ErrorKind::Corrupt);
  }
  if (state.condition == StoreCondition::Locked) {
    return Fail("the database is locked by another program: " + state.fault, ErrorKind::Busy);
  }
  std::unique_ptr<Database> db(new Database(std::move(path)));
  auto conn = Connection::Open(db->path_);
  if (!conn) return Fail(conn.error());
  auto plan = PlanSchema(**conn);
  if (!plan) return Fail(plan.error());
  if (before_change && plan->ChangesExistingFile()) {
    if (auto r = before_change(**conn, db->path_); !r) return Fail(r.error());
  }
  if (auto r = ApplySchema(**conn, *plan); !r) return Fail(r.error());
  db->Release(std::move(*conn));
  return db;
}

Result<Database::Lease> Database::Acquire() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn));
    }
  }
  auto conn = Connection::Open(path_);
  if (!conn) return Fail(conn.error());
  return Lease(this, std::move(*conn));
}

void Database::Release(std::unique_ptr<Connection> conn) {
  // A connection left inside a transaction (it cannot happen through our statements) would hold
  // locks for whoever borrows it next; drop it instead.
  if (!sqlite3_get_autocommit(conn->raw())) return;
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(conn));
}

void InitDB(const Database::BeforeSchemaChange& before_change) {
  auto db = Database::Open("Tallyglass.db", before_change);
  if (!db) {
    logger::Panic().Err(db.error()).Msg();
  }
  g_shared = db->release();  // lives until the process ends
}

Database& Shared() { return *g_shared; }

}  // namespace tallyglass::db
