// The schema is the program's file format: table and column names, definitions and their order
// are binding, so a file written by one version opens in another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/result.h"

namespace tallyglass::db {

struct ColumnDef {
  std::string_view name;
  std::string_view definition;
};

struct TableDef {
  std::string_view name;
  std::vector<ColumnDef> columns;
};

// user, record, setting, then the marks of hand-entered pulls (manual_pull, removed_pull): in the
// order they are synchronised.
const std::vector<TableDef>& Tables();

// What synchronising the schema of a file would do.
struct SchemaPlan {
  std::vector<std::string> existing_tables;  // every table the file holds now
  std::vector<std::string> statements;       // in the order they run; empty: nothing changes
  // The file holds something that the statements would change (a brand-new file does not).
  bool ChangesExistingFile() const { return !statements.empty() && !existing_tables.empty(); }
};

// Looks at the file and lists the statements that bring its schema up to date: create missing
// tables, add missing columns, drop every index that is not SQLite's own; extra columns stay.
// Differences in existing columns only print a warning on standard output.
Result<SchemaPlan> PlanSchema(Connection& conn);
Result<void> ApplySchema(Connection& conn, const SchemaPlan& plan);

}  // namespace tallyglass::db
