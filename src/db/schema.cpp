#include "db/schema.h"

#include <strings.h>

#include <cstdio>

namespace tallyglass::db {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Identifiers here come from our own table list or from the file's own catalogue; quoting them
// (doubling any backquote) keeps either from changing what the statement does.
std::string Quote(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}

struct ExistingColumn {
  std::string name;
  std::string type;
  bool not_null;
  bool primary_key;
};

Result<std::vector<ExistingColumn>> ColumnsOf(Connection& conn, std::string_view table) {
  auto stmt = conn.Prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, table);
  std::vector<ExistingColumn> out;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back({stmt->Text(0), stmt->Text(1), stmt->Int(2) != 0, stmt->Int(3) != 0});
  }
  return out;
}

// Warns when an existing column is not what we would have created; the column is kept as it is.
void WarnIfDifferent(std::string_view table, const ColumnDef& want, const ExistingColumn& have) {
  std::string def(want.definition);
  std::string type = def.substr(0, def.find(' '));
  bool want_not_null = def.find("NOT NULL") != std::string::npos;
  bool want_pk = def.find("PRIMARY KEY") != std::string::npos;
  if (!SameName(type, have.type) || want_not_null != have.not_null ||
      want_pk != have.primary_key) {
    std::printf("warning: column %.*s.%.*s is \"%s%s%s\", expected \"%s\"\n",
                static_cast<int>(table.size()), table.data(),
                static_cast<int>(want.name.size()), want.name.data(), have.type.c_str(),
                have.primary_key ? " PRIMARY KEY" : "", have.not_null ? " NOT NULL" : "",
                def.c_str());
    std::fflush(stdout);
  }
}

// "CREATE TABLE IF NOT EXISTS `name` (`col` DEF, …)".
std::string CreateStatement(const TableDef& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + Quote(table.name) + " (";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += Quote(table.columns[i].name) + " " + std::string(table.columns[i].definition);
  }
  sql += ")";
  return sql;
}

// What synchronising one table would run, in order.
Result<void> PlanTable(Connection& conn, const TableDef& table,
                       const std::vector<std::string>& existing_tables,
                       std::vector<std::string>& statements) {
  bool exists = false;
  for (const auto& t : existing_tables) exists = exists || SameName(t, table.name);
  if (!exists) {
    statements.push_back(CreateStatement(table));
  } else {
    auto columns = ColumnsOf(conn, table.name);
    if (!columns) return Fail(columns.error());
    for (const auto& want : table.columns) {
      const ExistingColumn* have = nullptr;
      for (const auto& c : *columns) {
        if (SameName(c.name, want.name)) have = &c;
      }
      if (have) {
        WarnIfDifferent(table.name, want, *have);
        continue;
      }
      statements.push_back("ALTER TABLE " + Quote(table.name) + " ADD " + Quote(want.name) + " " +
                           std::string(want.definition));
    }
  }

  // No index is declared, so every index of the table goes, except SQLite's automatic ones
  // (those have no SQL text and cannot be dropped).
  auto stmt = conn.Prepare(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? COLLATE NOCASE "
      "AND sql IS NOT NULL");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, table.name);
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    statements.push_back("DROP INDEX " + Quote(stmt->Text(0)));
  }
  return {};
}

}  // namespace

const std::vector<TableDef>& Tables() {
  static const std::vector<TableDef> tables = {
      {"user",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"},
        {"uid", "INTEGER NULL"},
        {"game_server", "TEXT NULL"},
        {"game_data_dir", "TEXT NULL"},
        {"last_bbs_token", "TEXT NULL"}}},
      {"record",
       {{"id", "INTEGER NULL"},
        {"user_id", "INTEGER NULL"},
        {"pool_type", "INTEGER NULL"},
        {"pool_id", "INTEGER NULL"},
        {"item_id", "INTEGER NULL"},
        {"timestamp", "INTEGER NULL"}}},
      {"setting", {{"key", "TEXT NULL"}, {"value", "TEXT NULL"}}},
      // Beside the three tables above, never in them: a program that reads today's file reads
      // those as they always were. A record entered by hand and not yet confirmed by the record
      // service or another machine's file, by the record's account, pool type and id, with the
      // entry's own id (which travels in the shared folder's files), and whether a
      // synchronisation has looked for it below where its paging stops (1), so it does once.
      {"manual_pull",
       {{"user_id", "INTEGER NULL"},
        {"pool_type", "INTEGER NULL"},
        {"record_id", "INTEGER NULL"},
        {"entry", "TEXT NULL"},
        {"checked", "INTEGER NULL"}}},
      // Entries made by hand and removed since, here or on another machine: a file that still
      // lists one never brings it back.
      {"removed_pull",
       {{"user_id", "INTEGER NULL"},
        {"pool_type", "INTEGER NULL"},
        {"entry", "TEXT NULL"},
        {"removed", "INTEGER NULL"}}},
  };
  return tables;
}

Result<SchemaPlan> PlanSchema(Connection& conn) {
  SchemaPlan plan;
  {
    auto stmt = conn.Prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!stmt) return Fail(stmt.error());
    for (;;) {
      auto row = stmt->Step();
      if (!row) return Fail(row.error());
      if (!*row) break;
      plan.existing_tables.push_back(stmt->Text(0));
    }
  }
  for (const auto& table : Tables()) {
    if (auto r = PlanTable(conn, table, plan.existing_tables, plan.statements); !r) {
      return Fail(r.error());
    }
  }
  return plan;
}

Result<void> ApplySchema(Connection& conn, const SchemaPlan& plan) {
  for (const auto& sql : plan.statements) {
    if (auto r = conn.Exec(sql); !r) return r;
  }
  return {};
}

}  // namespace tallyglass::db
