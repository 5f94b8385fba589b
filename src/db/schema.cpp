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

Result<void> SyncTable(Connection& conn, const TableDef& table,
                       const std::vector<std::string>& existing_tables) {
  bool exists = false;
  for (const auto& t : existing_tables) exists = exists || SameName(t, table.name);
  if (!exists) {
    if (auto r = conn.Exec(CreateStatement(table)); !r) return r;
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
      std::string sql = "ALTER TABLE " + Quote(table.name) + " ADD " + Quote(want.name) + " " +
                        std::string(want.definition);
      if (auto r = conn.Exec(sql); !r) return r;
    }
  }

  // No index is declared, so every index of the table goes, except SQLite's automatic ones
  // (those have no SQL text and cannot be dropped).
  auto stmt = conn.Prepare(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? COLLATE NOCASE "
      "AND sql IS NOT NULL");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, table.name);
  std::vector<std::string> indexes;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    indexes.push_back(stmt->Text(0));
  }
  for (const auto& name : indexes) {
    if (auto r = conn.Exec("DROP INDEX " + Quote(name)); !r) return r;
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
  };
  return tables;
}

std::string CreateStatement(const TableDef& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + Quote(table.name) + " (";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += Quote(table.columns[i].name) + " " + std::string(table.columns[i].definition);
  }
  sql += ")";
  return sql;
}

Result<void> SyncSchema(Connection& conn) {
  std::vector<std::string> existing;
  {
    auto stmt = conn.Prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!stmt) return Fail(stmt.error());
    for (;;) {
      auto row = stmt->Step();
      if (!row) return Fail(row.error());
      if (!*row) break;
      existing.push_back(stmt->Text(0));
    }
  }
  for (const auto& table : Tables()) {
    if (auto r = SyncTable(conn, table, existing); !r) return r;
  }
  return {};
}

}  // namespace tallyglass::db
