#include "service/history/export_xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/statistics/catalogue_names.h"
#include "service/statistics/rarity.h"

namespace tallyglass::service {
namespace {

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

// The formats of one workbook: the header row's, and the text and time cells' by rank slot.
struct Formats {
  lxw_format* header = nullptr;
  std::array<lxw_format*, 4> text{}, time{};
};

Formats addFormats(lxw_workbook* wb) {
  Formats f;
  f.header = workbook_add_format(wb);
  format_set_bold(f.header);
  format_set_bottom(f.header, LXW_BORDER_THIN);
  for (int i = 0; i < 4; ++i) {
    f.text[i] = workbook_add_format(wb);
    f.time[i] = workbook_add_format(wb);
    format_set_num_format(f.time[i], "yyyy-mm-dd hh:mm:ss");
    if (i > 0) {
      format_set_bg_color(f.text[i], kRankFill[i]);
      format_set_bg_color(f.time[i], kRankFill[i]);
    }
  }
  return f;
}

// The first failure of a run of cell writes: the library answers each write, and a sheet is
// checked once, after its last.
struct FirstError {
  lxw_error error = LXW_NO_ERROR;
  void operator()(lxw_error e) {
    if (error == LXW_NO_ERROR) error = e;
  }
};

// The header row: the time column named with its zone, then name, rank, pity, and "Up / Lost"
// where the pool type contests its five-stars.
void writeHeader(lxw_worksheet* ws, const std::string& timeColumn, bool upLost,
                 const Formats& formats, FirstError& put) {
  put(worksheet_write_string(ws, 0, 0, timeColumn.c_str(), formats.header));
  put(worksheet_write_string(ws, 0, 1, "Name", formats.header));
  put(worksheet_write_string(ws, 0, 2, "Rank", formats.header));
  put(worksheet_write_string(ws, 0, 3, "Pity", formats.header));
  if (upLost) put(worksheet_write_string(ws, 0, 4, "Up / Lost", formats.header));
}

// One pull's row, coloured by its rank.
void writeRow(lxw_worksheet* ws, lxw_row_t row, double time, const PullFacts& f, std::int64_t pity,
              bool upLost, const Formats& formats, FirstError& put) {
  lxw_format* text = formats.text[RankSlot(f.rank)];
  put(worksheet_write_number(ws, row, 0, time, formats.time[RankSlot(f.rank)]));
  put(f.name ? worksheet_write_string(ws, row, 1, f.name->c_str(), text)
             : worksheet_write_blank(ws, row, 1, text));
  if (f.rank != Rank::None) {
    put(worksheet_write_number(ws, row, 2, static_cast<int>(f.rank), text));
    // A three-star's pity counts nothing (it is always 1): blank, as the page shows it.
    put(f.rank == Rank::Three
            ? worksheet_write_blank(ws, row, 3, text)
            : worksheet_write_number(ws, row, 3, static_cast<double>(pity), text));
  } else {
    put(worksheet_write_blank(ws, row, 2, text));
    put(worksheet_write_blank(ws, row, 3, text));
  }
  if (upLost) {
    put(f.rank == Rank::Five ? worksheet_write_string(ws, row, 4, f.nonUp ? "Lost" : "Up", text)
                             : worksheet_write_blank(ws, row, 4, text));
  }
}

// The sheet of one account's pulls of one pool type (oldest first, as stored), newest first.
Result<void> writeSheet(lxw_workbook* wb, const Formats& formats, const AccountExport& a,
                        std::span<const model::Record> pulls, const std::string& name) {
  const std::int64_t poolType = pulls.front().PoolType;
  // Oldest first: the facts and the pity of every pull.
  std::vector<PullFacts> facts;
  std::vector<std::int64_t> pity(pulls.size(), 0);
  facts.reserve(pulls.size());
  PityCounter counter;
  for (std::size_t i = 0; i < pulls.size(); ++i) {
    facts.push_back(FactsOf(a, pulls[i]));
    pity[i] = counter.Count(facts.back().rank);
  }

  lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
  if (!ws) return Fail("cannot add the sheet " + name);
  const bool upLost = IsContestedPoolType(poolType);
  worksheet_set_column(ws, 0, 0, 20, nullptr);
  worksheet_set_column(ws, 1, 1, 28, nullptr);
  worksheet_set_column(ws, 2, 3, 7, nullptr);
  if (upLost) worksheet_set_column(ws, 4, 4, 9, nullptr);
  worksheet_freeze_panes(ws, 1, 0);
  FirstError put;
  // The times are the account's server's; the column says which zone that is.
  writeHeader(ws, TimeColumnName(a.timezone), upLost, formats, put);
  lxw_row_t row = 1;
  for (std::size_t k = pulls.size(); k-- > 0; ++row) {
    writeRow(ws, row, SpreadsheetTime(pulls[k].Timestamp, a.timezone), facts[k], pity[k], upLost,
             formats, put);
  }
  if (put.error != LXW_NO_ERROR) return Fail(XlsxError(name, put.error));
  return {};
}

}  // namespace

Result<void> WriteXlsx(const Gathered& g, const std::string& path) {
  lxw_workbook_options opts{};
  // Rows go to the file as they are written: 100,000 pulls never sit in memory as cells.
  opts.constant_memory = LXW_TRUE;
  workbook_ptr wb(workbook_new_opt(path.c_str(), &opts));
  if (!wb) return Fail("cannot create the workbook " + path);
  const Formats formats = addFormats(wb.get());

  std::size_t sheets = 0;
  SheetNames names(g.accounts, g.lang);
  for (const AccountExport& a : g.accounts) {
    std::span<const model::Record> all(a.records);
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = at;
      while (end < all.size() && all[end].PoolType == all[at].PoolType) ++end;
      std::span<const model::Record> pulls = all.subspan(at, end - at);
      at = end;
      const std::string name = names.Next(a.user, pulls.front().PoolType);
      ++sheets;
      if (auto r = writeSheet(wb.get(), formats, a, pulls, name); !r) return r;
    }
  }
  // A workbook needs a sheet; one without pulls gets an empty one with the header.
  if (sheets == 0) {
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), nullptr);
    if (!ws) return Fail("cannot add a sheet");
    FirstError put;
    writeHeader(ws, "Time", false, formats, put);
    if (put.error != LXW_NO_ERROR) return Fail(XlsxError("header", put.error));
  }
  lxw_error closed = workbook_close(wb.release());
  if (closed != LXW_NO_ERROR) return Fail(XlsxError("close", closed));
  return {};
}

}  // namespace tallyglass::service
