// Whether a database file can be trusted before anything is written to it. A file that fails
// SQLite's quick check, is not a database, or cannot be read is damaged: the program writes
// nothing to it (not a user row, not a setting, not a schema change) and never "repairs" it in
// place; a backup is put in its place instead (service/history/restore.h).
//
// Reads only: the check opens the file without creating it and runs a read. SQLite itself rolls
// back the journal that a process killed inside a transaction left behind (that is its normal
// recovery, and leaves the file as it was before that transaction). Safe from any thread.
#pragma once

#include <string>

namespace tallyglass::db {

enum class StoreCondition {
  Missing,  // no file yet: opening creates it
  Sound,
  Damaged,  // fault says how
  Locked,   // another program holds it locked for longer than the busy timeout
};

// How a damaged file is damaged, for a player who has to decide what to do about it.
enum class Damage {
  FailsCheck,   // a database whose pages or records are broken
  NotDatabase,  // some other file in its place
  Unreadable,   // it cannot be opened or read at all (a folder, no permission, an I/O error)
};

struct StoreState {
  StoreCondition condition = StoreCondition::Missing;
  Damage damage = Damage::FailsCheck;  // for Damaged
  std::string fault;                   // for Damaged and Locked: what SQLite or the check said
};

// Runs `pragma quick_check` on the file at path.
StoreState CheckStore(const std::string& path);

}  // namespace tallyglass::db
