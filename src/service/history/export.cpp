#include "service/history/export.h"

#include <xlsxwriter.h>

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
#include "service/history/interchange_csv.h"
#include "service/history/interchange_writer.h"
#include "service/statistics/catalogue_names.h"
#include "service/statistics/game_tables.h"
#include "service/statistics/rarity.h"

namespace tallyglass::service {
namespace {

// One account with its pulls and the lookups that name and rank them.
struct AccountExport {
  model::User user;
  int timezone = 0;
  std::string namesLang;               // the language the names are in; "" when there are none
  std::vector<model::Record> records;  // by pool type, then ascending id
  std::shared_ptr<const LangDataMap> texts;   // null: no names
  std::shared_ptr<const ItemDataMap> items;   // null: no names, no ranks
  std::shared_ptr<const GachaPoolMap> pools;  // null: no ranks
  // Pulls entered by hand and not confirmed, by (pool type, record id): their entry ids.
  std::map<std::pair<std::int64_t, std::uint64_t>, std::string> manual;
  std::vector<std::string> removed;  // ids of entries made by hand and removed since
};

struct PullFacts {
  const std::string* name = nullptr;
  Rank rank = Rank::None;
  bool nonUp = false;
};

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

struct Gathered {
  std::string lang;  // the page language asked for
  std::vector<AccountExport> accounts;
};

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

// ---- XLSX ----

struct CloseWorkbook {
  void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};
using workbook_ptr = std::unique_ptr<lxw_workbook, CloseWorkbook>;

Error XlsxError(std::string_view what, lxw_error e) {
  return Error("cannot write the workbook (" + std::string(what) + "): " + lxw_strerror(e));
}

// Excel's sheet names: at most 31 characters, none of []:*?/\, no apostrophe at either end, and
// unique regardless of case.
constexpr std::size_t kMaxSheetChars = 31;

std::size_t Utf8Chars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `chars` characters of text, whole UTF-8 characters only.
std::string Utf8Prefix(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == chars) break;
  }
  return std::string(text.substr(0, at));
}

// A name cut to at most `chars` characters where a reader still tells it apart: whole words
// from its end go after its first word and an ellipsis ("Custom … - Dolls"), since names of one
// family differ at their end; a name of fewer words is cut at its end.
std::string FitName(std::string_view name, std::size_t chars) {
  if (Utf8Chars(name) <= chars) return std::string(name);
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at <= name.size();) {
    std::size_t space = std::min(name.find(' ', at), name.size());
    if (space > at) words.push_back(name.substr(at, space - at));
    at = space + 1;
  }
  if (words.size() >= 3) {
    std::string tail;
    for (std::size_t i = words.size() - 1; i > 0; --i) {
      std::string longer = std::string(words[i]) + (tail.empty() ? "" : " ") + tail;
      if (Utf8Chars(words[0]) + 3 + Utf8Chars(longer) > chars) break;
      tail = std::move(longer);
    }
    if (!tail.empty()) return std::string(words[0]) + " \xE2\x80\xA6 " + tail;
  }
  return Utf8Prefix(name, chars > 0 ? chars - 1 : 0) + "\xE2\x80\xA6";
}

// Names the sheets of one workbook: each pool type's name, with the uid in front when the
// workbook holds several accounts (and the server too when one uid is on several servers).
class SheetNames {
 public:
  SheetNames(const std::vector<AccountExport>& accounts, std::string lang)
      : lang_(std::move(lang)) {
    for (const AccountExport& a : accounts) {
      if (a.records.empty()) continue;
      ++accounts_;
      for (const AccountExport& b : accounts) {
        if (!b.records.empty() && b.user.Uid == a.user.Uid &&
            b.user.GameServer != a.user.GameServer)
          sharedUids_.push_back(a.user.Uid);
      }
    }
  }

  std::string Next(const model::User& user, std::int64_t poolType) {
    std::string prefix;
    if (accounts_ > 1) {
      prefix = std::to_string(user.Uid) + ' ';
      if (std::ranges::find(sharedUids_, user.Uid) != sharedUids_.end()) {
        prefix += user.GameServer + ' ';
      }
    }
    std::string name = PoolTypeName(poolType, lang_);
    for (char& c : name) {
      if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = ' ';
    }
    std::string out = prefix + FitName(name, kMaxSheetChars - Utf8Chars(prefix));
    // Two sheets that would be one to Excel: the later gets a number.
    for (int n = 2; Taken(out); ++n) {
      std::string suffix = " (" + std::to_string(n) + ")";
      out = prefix + FitName(name, kMaxSheetChars - Utf8Chars(prefix) - suffix.size()) + suffix;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\'')) out.pop_back();
    while (!out.empty() && out.front() == '\'') out.erase(0, 1);
    taken_.push_back(Folded(out));
    return out;
  }

 private:
  static std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }
  bool Taken(std::string_view name) const {
    return std::ranges::find(taken_, Folded(name)) != taken_.end();
  }

  std::string lang_;
  int accounts_ = 0;
  std::vector<std::uint64_t> sharedUids_;
  std::vector<std::string> taken_;
};

// Colours by rank: none, three, four, five.
constexpr std::array<lxw_color_t, 4> kRankFill = {LXW_COLOR_WHITE, 0xDDEBF7, 0xE4D4F4, 0xFFE699};

int RankSlot(Rank r) {
  switch (r) {
    case Rank::Three:
      return 1;
    case Rank::Four:
      return 2;
    case Rank::Five:
      return 3;
    default:
      return 0;
  }
}

// Days since 1899-12-30 with the fraction of the day: how spreadsheets count time.
// "Time (UTC+8)", "Time (UTC-5)", "Time (UTC)": the time column's name, with its zone.
std::string TimeColumnName(int timezone) {
  if (timezone == 0) return "Time (UTC)";
  return "Time (UTC" + std::string(timezone > 0 ? "+" : "-") + std::to_string(std::abs(timezone)) +
         ")";
}

double SpreadsheetTime(std::int64_t timestamp, int timezone) {
  return static_cast<double>(timestamp + std::int64_t{timezone} * 3600) / 86400.0 + 25569.0;
}

Result<void> WriteXlsx(const Gathered& g, const std::string& path) {
  lxw_workbook_options opts{};
  // Rows go to the file as they are written: 100,000 pulls never sit in memory as cells.
  opts.constant_memory = LXW_TRUE;
  workbook_ptr wb(workbook_new_opt(path.c_str(), &opts));
  if (!wb) return Fail("cannot create the workbook " + path);

  lxw_format* header = workbook_add_format(wb.get());
  format_set_bold(header);
  format_set_bottom(header, LXW_BORDER_THIN);
  std::array<lxw_format*, 4> text{}, time{};
  for (int i = 0; i < 4; ++i) {
    text[i] = workbook_add_format(wb.get());
    time[i] = workbook_add_format(wb.get());
    format_set_num_format(time[i], "yyyy-mm-dd hh:mm:ss");
    if (i > 0) {
      format_set_bg_color(text[i], kRankFill[i]);
      format_set_bg_color(time[i], kRankFill[i]);
    }
  }

  std::size_t sheets = 0;
  SheetNames names(g.accounts, g.lang);
  for (const AccountExport& a : g.accounts) {
    std::span<const model::Record> all(a.records);
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = at;
      while (end < all.size() && all[end].PoolType == all[at].PoolType) ++end;
      std::span<const model::Record> pulls = all.subspan(at, end - at);
      const std::int64_t poolType = pulls.front().PoolType;
      at = end;

      // Oldest first: the facts and the pity of every pull.
      std::vector<PullFacts> facts;
      std::vector<std::int64_t> pity(pulls.size(), 0);
      facts.reserve(pulls.size());
      PityCounter counter;
      for (std::size_t i = 0; i < pulls.size(); ++i) {
        facts.push_back(FactsOf(a, pulls[i]));
        pity[i] = counter.Count(facts.back().rank);
      }

      std::string name = names.Next(a.user, poolType);
      ++sheets;
      lxw_worksheet* ws = workbook_add_worksheet(wb.get(), name.c_str());
      if (!ws) return Fail("cannot add the sheet " + name);
      const bool upLost = IsContestedPoolType(poolType);
      worksheet_set_column(ws, 0, 0, 20, nullptr);
      worksheet_set_column(ws, 1, 1, 28, nullptr);
      worksheet_set_column(ws, 2, 3, 7, nullptr);
      if (upLost) worksheet_set_column(ws, 4, 4, 9, nullptr);
      worksheet_freeze_panes(ws, 1, 0);
      lxw_error e = LXW_NO_ERROR;
      auto put = [&](lxw_error r) {
        if (e == LXW_NO_ERROR) e = r;
      };
      // The times are the account's server's; the column says which zone that is.
      put(worksheet_write_string(ws, 0, 0, TimeColumnName(a.timezone).c_str(), header));
      put(worksheet_write_string(ws, 0, 1, "Name", header));
      put(worksheet_write_string(ws, 0, 2, "Rank", header));
      put(worksheet_write_string(ws, 0, 3, "Pity", header));
      if (upLost) put(worksheet_write_string(ws, 0, 4, "Up / Lost", header));

      lxw_row_t row = 1;
      for (std::size_t k = pulls.size(); k-- > 0; ++row) {
        const PullFacts& f = facts[k];
        int slot = RankSlot(f.rank);
        put(worksheet_write_number(ws, row, 0, SpreadsheetTime(pulls[k].Timestamp, a.timezone),
                                   time[slot]));
        put(f.name ? worksheet_write_string(ws, row, 1, f.name->c_str(), text[slot])
                   : worksheet_write_blank(ws, row, 1, text[slot]));
        if (f.rank != Rank::None) {
          put(worksheet_write_number(ws, row, 2, static_cast<int>(f.rank), text[slot]));
          // A three-star's pity counts nothing (it is always 1): blank, as the page shows it.
          put(f.rank == Rank::Three
                  ? worksheet_write_blank(ws, row, 3, text[slot])
                  : worksheet_write_number(ws, row, 3, static_cast<double>(pity[k]), text[slot]));
        } else {
          put(worksheet_write_blank(ws, row, 2, text[slot]));
          put(worksheet_write_blank(ws, row, 3, text[slot]));
        }
        if (upLost) {
          put(f.rank == Rank::Five
                  ? worksheet_write_string(ws, row, 4, f.nonUp ? "Lost" : "Up", text[slot])
                  : worksheet_write_blank(ws, row, 4, text[slot]));
        }
      }
      if (e != LXW_NO_ERROR) return Fail(XlsxError(name, e));
    }
  }
  // A workbook needs a sheet; one without pulls gets an empty one with the header.
  if (sheets == 0) {
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), nullptr);
    if (!ws) return Fail("cannot add a sheet");
    worksheet_write_string(ws, 0, 0, "Time", header);
    worksheet_write_string(ws, 0, 1, "Name", header);
    worksheet_write_string(ws, 0, 2, "Rank", header);
    worksheet_write_string(ws, 0, 3, "Pity", header);
  }
  lxw_error closed = workbook_close(wb.release());
  if (closed != LXW_NO_ERROR) return Fail(XlsxError("close", closed));
  return {};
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
