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

// user, record, setting: in the order they are synchronised.
const std::vector<TableDef>& Tables();

// "CREATE TABLE IF NOT EXISTS `name` (`col` DEF, …)".
std::string CreateStatement(const TableDef& table);

// Creates missing tables, adds missing columns, leaves extra ones, drops every index that is not
// SQLite's own. Differences in existing columns only print a warning on standard output.
Result<void> SyncSchema(Connection& conn);

}  // namespace tallyglass::db
