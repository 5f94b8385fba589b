#include "service/history/export.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "db/carried_names.h"
#include "db/manual_pulls.h"
#include "db/records.h"
#include "db/settings.h"
#include "db/users.h"
#include "platform/file.h"
#include "platform/path.h"
#include "proto/LangPackageTableCnData.pb.h"
#include "proto/LangPackageTableJajpData.pb.h"
#include "proto/LangPackageTableKokrData.pb.h"
#include "proto/LangPackageTableZhtcData.pb.h"
#include "service/history/carried_names.h"
#include "service/history/export_xlsx.h"
#include "service/history/interchange_csv.h"
#include "service/history/interchange_writer.h"
#include "service/statistics/catalogue_names.h"
#include "service/statistics/game_tables.h"
#include "service/statistics/rarity.h"

namespace tallyglass::service {

PullFacts FactsOf(const AccountExport& a, const model::Record& r) {
  PullFacts facts;
  if (!a.items) return facts;
  const Item* item = a.items->Find(r.ItemId);
  if (!item) return facts;
  if (a.texts && item->has_name()) facts.name = a.texts->Find(item->name().id());
  if (a.pools) {
    auto pool = a.pools->find(r.PoolId);
    const GachaPoolInfo* info = pool != a.pools->end() ? &pool->second : nullptr;
    facts.rank = RankOf(*item, info);
    facts.nonUp = facts.rank == Rank::Five && IsNonUp(*item, info);
  }
  return facts;
}

namespace {

// The language a server's names are read in for a page language, as the language table that
// GetLangDataMap picks holds them.
std::string NamesLang(const std::string& server, const std::string& lang) {
  std::string table = LangTableName(server, lang);
  if (table == LangPackageTableCnData::descriptor()->name()) return "zh-CN";
  if (table == LangPackageTableZhtcData::descriptor()->name()) return "zh-TW";
  if (table == LangPackageTableJajpData::descriptor()->name()) return "ja";
  if (table == LangPackageTableKokrData::descriptor()->name()) return "kr";
  return "en";
}

bool Selected(const model::User& user, const ExportOptions& options) {
  if (options.uid && user.Uid != *options.uid) return false;
  return !options.server || user.GameServer == *options.server;
}

std::string NoAccountError(const ExportOptions& options) {
  std::string text = "no stored account has the uid " + std::to_string(options.uid.value_or(0));
  if (options.server) text += " on the server " + *options.server;
  return text;
}

// The marks of the pulls entered by hand and the removed entries, of every account.
struct HandEntries {
  std::vector<db::ManualMark> marks;
  std::vector<db::RemovedEntry> removed;
};

Result<HandEntries> HandEntered(db::Database& db) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  HandEntries out;
  auto marks = db::ListAllManualMarks(**conn);
  if (!marks) return Fail(marks.error());
  auto removed = db::ListRemovedEntries(**conn);
  if (!removed) return Fail(removed.error());
  out.marks = std::move(*marks);
  out.removed = std::move(*removed);
  return out;
}

// The entry id of a record entered by hand and not confirmed; nullptr for any other.
const std::string* ManualEntryOf(const AccountExport& a, const model::Record& r) {
  if (a.manual.empty()) return nullptr;
  auto it = a.manual.find({r.PoolType, r.Id});
  return it == a.manual.end() ? nullptr : &it->second;
}

Result<Gathered> Gather(db::Database& db, const ExportOptions& options) {
  Gathered out;
  out.lang = options.lang;
  if (out.lang.empty()) {
    auto stored = db::FindSetting(db, "lang");
    if (!stored) return Fail(stored.error());
    if (*stored) out.lang = (*stored)->Value;
  }
  auto users = db::ListUsers(db);
  if (!users) return Fail(users.error());
  auto hand = HandEntered(db);
  if (!hand) return Fail(hand.error());
  std::size_t pulls = 0;
  for (model::User& user : *users) {
    if (!Selected(user, options)) continue;
    AccountExport a;
    a.timezone = ServerTimezone(user.GameServer);
    auto records = db::ListUserRecords(db, user.Id);
    if (!records) return Fail(records.error());
    a.records = std::move(*records);
    pulls += a.records.size();
    for (const db::ManualMark& m : hand->marks) {
      if (m.UserId == user.Id) a.manual[{m.PoolType, m.RecordId}] = m.Entry;
    }
    for (const db::RemovedEntry& r : hand->removed) {
      if (r.UserId == user.Id) a.removed.push_back(r.Entry);
    }
    // Tables that are not found (a game moved, an account never synchronised here) leave the
    // names and ranks out; the pulls themselves are all there.
    if (auto items = GetItemDataMap(user.GameDataDir, user.GameServer)) a.items = *items;
    if (a.items) {
      if (auto texts = GetLangDataMap(user.GameDataDir, user.GameServer, out.lang)) {
        a.texts = *texts;
        a.namesLang = NamesLang(user.GameServer, out.lang);
      }
      if (auto pools = GetGachaPoolMap(user.GameDataDir, user.GameServer)) a.pools = *pools;
    } else if (auto carried = db::ListCarriedNames(db, user.Id); carried && !carried->empty()) {
      // No tables here, but an import brought the names and ranks: they go out again as they
      // came in (their ranks the file's, so no pool table).
      auto made = MakeCarriedTables(*carried);
      a.items = std::move(made.items);
      a.texts = std::move(made.texts);
      a.pools = std::make_shared<const GachaPoolMap>();
      a.namesLang = carried->front().Lang;
    }
    a.user = std::move(user);
    out.accounts.push_back(std::move(a));
  }
  if (options.uid && out.accounts.empty()) return Fail(NoAccountError(options));
  if (pulls == 0 && !options.evenEmpty) return Fail(kNothingToExport);
  return out;
}

// ---- JSON ----

std::string WriteJson(const Gathered& g, std::int64_t now) {
  std::string out;
  std::size_t pulls = 0;
  for (const auto& a : g.accounts) pulls += a.records.size();
  out.reserve(256 + pulls * 200);
  InterchangeWriter w(out);
  w.Begin(InterchangeInfo{"Tallyglass", TALLYGLASS_VERSION, now, std::string(kInterchangeVersion)});
  for (const AccountExport& a : g.accounts) {
    w.BeginAccount(a.user.Uid, a.user.GameServer, a.timezone, a.namesLang);
    for (const model::Record& r : a.records) {
      PullFacts facts = FactsOf(a, r);
      w.Pull(InterchangeRecord{r.Id, r.PoolType, r.PoolId, r.ItemId, r.Timestamp, facts.name,
                               static_cast<int>(facts.rank), ManualEntryOf(a, r)});
    }
    w.EndAccount(a.removed);
  }
  w.End();
  return out;
}

// ---- CSV ----

template <class T>
void AppendNumber(std::string& out, T v) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, end);
}

std::string WriteCsv(const Gathered& g) {
  std::string out = "\xEF\xBB\xBF";
  out +=
      "uid,server,pool_type,pool_name,id,timestamp,time,timezone,pool_id,item_id,name,rank,"
      "manual\r\n";
  for (const AccountExport& a : g.accounts) {
    for (const model::Record& r : a.records) {
      PullFacts facts = FactsOf(a, r);
      AppendNumber(out, a.user.Uid);
      out += ',';
      AppendCsvField(out, a.user.GameServer);
      out += ',';
      AppendNumber(out, r.PoolType);
      out += ',';
      AppendCsvField(out, PoolTypeName(r.PoolType, g.lang));
      out += ',';
      AppendNumber(out, r.Id);
      out += ',';
      AppendNumber(out, r.Timestamp);
      out += ',';
      out += FormatPullTime(r.Timestamp, a.timezone);
      out += ',';
      AppendNumber(out, a.timezone);
      out += ',';
      AppendNumber(out, r.PoolId);
      out += ',';
      AppendNumber(out, r.ItemId);
      out += ',';
      if (facts.name) AppendCsvField(out, *facts.name);
      out += ',';
      if (facts.rank != Rank::None) AppendNumber(out, static_cast<int>(facts.rank));
      out += ',';
      // Entered by hand and not confirmed: the interchange file's mark; empty otherwise.
      if (ManualEntryOf(a, r)) out += "true";
      out += "\r\n";
    }
  }
  return out;
}

// ---- files ----

// A fresh file beside path for the export to be written to before it takes path's place.
Result<std::string> ScratchBeside(const std::string& path) {
  auto scratch = platform::CreateUniqueFile(platform::PathFromUtf8(path + ".partial"));
  if (!scratch) return Fail("cannot create a file beside " + path + ": " + scratch.error().text);
  return platform::Utf8FromPath(*scratch);
}

Result<void> WriteBytes(const std::string& path, std::string_view bytes) {
  auto file = platform::File::OpenTruncate(platform::PathFromUtf8(path));
  if (!file) return Fail("cannot open " + path + ": " + file.error().text);
  auto written = file->Write(bytes);
  if (!written) return Fail("cannot write: " + written.error().text);
  if (auto closed = file->Close(); !closed) {
    return Fail("cannot write " + path + ": " + closed.error().text);
  }
  return {};
}

Result<std::string> ReadBack(const std::string& path) {
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return Fail("cannot read back " + path);
  return bytes;
}

std::int64_t NowOr(std::int64_t now) {
  return now ? now : static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

std::optional<ExportFormat> ParseExportFormat(std::string_view name) {
  if (name == "json") return ExportFormat::Json;
  if (name == "csv") return ExportFormat::Csv;
  if (name == "xlsx") return ExportFormat::Xlsx;
  return std::nullopt;
}

std::string_view ExportExtension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Json:
      return "json";
    case ExportFormat::Csv:
      return "csv";
    case ExportFormat::Xlsx:
      return "xlsx";
  }
  return "";
}

Result<std::string> ExportBytes(db::Database& db, const ExportOptions& options) {
  auto gathered = Gather(db, options);
  if (!gathered) return Fail(gathered.error());
  switch (options.format) {
    case ExportFormat::Json:
      return WriteJson(*gathered, NowOr(options.now));
    case ExportFormat::Csv:
      return WriteCsv(*gathered);
    case ExportFormat::Xlsx:
      break;
  }
  // The workbook library writes files only: through a scratch file of our own.
  std::error_code ec;
  auto made =
      platform::CreateUniqueFile(std::filesystem::temp_directory_path(ec) / "tallyglass-export");
  if (!made) return Fail("cannot create a scratch file: " + made.error().text);
  const std::string scratch = platform::Utf8FromPath(*made);
  auto written = WriteXlsx(*gathered, scratch);
  Result<std::string> bytes;
  if (written) bytes = ReadBack(scratch);
  std::filesystem::remove(*made, ec);
  if (!written) return Fail(written.error());
  return bytes;
}

Result<void> CheckExportable(db::Database& db, const ExportOptions& options) {
  auto users = db::ListUsers(db);
  if (!users) return Fail(users.error());
  bool selected = false;
  for (const model::User& user : *users) {
    if (!Selected(user, options)) continue;
    selected = true;
    auto types = db::ListPoolTypes(db, user.Id);
    if (!types) return Fail(types.error());
    if (!types->empty()) return {};
  }
  if (options.uid && !selected) return Fail(NoAccountError(options));
  return Fail(kNothingToExport);
}

Result<void> ExportToFile(db::Database& db, const ExportOptions& options, const std::string& path) {
  auto gathered = Gather(db, options);
  if (!gathered) return Fail(gathered.error());
  auto scratch = ScratchBeside(path);
  if (!scratch) return Fail(scratch.error());
  Result<void> written;
  switch (options.format) {
    case ExportFormat::Json:
      written = WriteBytes(*scratch, WriteJson(*gathered, NowOr(options.now)));
      break;
    case ExportFormat::Csv:
      written = WriteBytes(*scratch, WriteCsv(*gathered));
      break;
    case ExportFormat::Xlsx:
      written = WriteXlsx(*gathered, *scratch);
      break;
  }
  std::error_code ec;
  // Replaces an existing file at path, on Windows too (where the C library's rename would not).
  if (written)
    std::filesystem::rename(platform::PathFromUtf8(*scratch), platform::PathFromUtf8(path), ec);
  if (written && ec) written = Fail("cannot write " + path + ": " + platform::ErrorText(ec));
  if (!written) {
    std::filesystem::remove(platform::PathFromUtf8(*scratch), ec);
    return Fail(written.error());
  }
  return {};
}

}  // namespace tallyglass::service
