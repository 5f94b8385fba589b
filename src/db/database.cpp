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

Result<void> Database::openFile(const BeforeSchemaChange& before_change, StoreState& refused) {
  // A damaged file is refused before anything could write to it.
  StoreState state = CheckStore(path_);
  if (state.condition == StoreCondition::Damaged) {
    refused = state;
    return Fail("the database is damaged: it " + state.fault, ErrorKind::Corrupt);
  }
  if (state.condition == StoreCondition::Locked) {
    refused = state;
    return Fail("the database is locked by another program: " + state.fault, ErrorKind::Busy);
  }
  // Whatever fails from here on is neither a damaged nor a locked file as the check sees it; to
  // the player it is a file that cannot be used.
  auto unusable = [&](const Error& e) {
    refused = {StoreCondition::Damaged, Damage::Unreadable, e.text};
    return Fail(e);
  };
  auto conn = Connection::Open(path_);
  if (!conn) return unusable(conn.error());
  auto plan = PlanSchema(**conn);
  if (!plan) return unusable(plan.error());
  if (before_change && plan->ChangesExistingFile()) {
    if (auto r = before_change(**conn, path_); !r) return unusable(r.error());
  }
  if (auto r = ApplySchema(**conn, *plan); !r) return unusable(r.error());
  Release(std::move(*conn));
  return {};
}

Result<std::unique_ptr<Database>> Database::Open(std::string path,
                                                 const BeforeSchemaChange& before_change) {
  std::unique_ptr<Database> db(new Database(std::move(path)));
  StoreState refused;
  if (auto r = db->openFile(before_change, refused); !r) return Fail(r.error());
  return db;
}

std::unique_ptr<Database> Database::OpenOrRefuse(std::string path,
                                                 const BeforeSchemaChange& before_change) {
  std::unique_ptr<Database> db(new Database(std::move(path)));
  StoreState refused;
  if (auto r = db->openFile(before_change, refused); !r) db->refusal_ = refused;
  return db;
}

std::optional<StoreState> Database::refusal() const {
  std::lock_guard lock(mu_);
  return refusal_;
}

Result<void> Database::Reopen(const BeforeSchemaChange& before_change) {
  std::lock_guard reopening(reopen_mu_);
  if (!refusal()) return {};
  StoreState refused;
  if (auto r = openFile(before_change, refused); !r) {
    std::lock_guard lock(mu_);
    refusal_ = refused;
    return r;
  }
  std::lock_guard lock(mu_);
  refusal_.reset();
  return {};
}

Result<Database::Lease> Database::Acquire() {
  {
    std::lock_guard lock(mu_);
    if (refusal_) {
      if (refusal_->condition == StoreCondition::Locked) {
        return Fail("the database is locked by another program: " + refusal_->fault,
                    ErrorKind::Busy);
      }
      return Fail("the database was not opened: it " + refusal_->fault, ErrorKind::Corrupt);
    }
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
  auto db = Database::OpenOrRefuse("Tallyglass.db", before_change);
  if (auto refused = db->refusal()) {
    logger::Error().Str("error", refused->fault).Msg("the database was not opened");
  }
  g_shared = db.release();  // lives until the process ends
}

Database& Shared() { return *g_shared; }

}  // namespace tallyglass::db
